// Every bridge answer the browser tests see is checked against the method's result schema in
// the bridge contract (host/rpc/contract.json), so an answer that drifts from the contract fails
// even where no screen reads that field yet.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import Ajv from 'ajv';
import { sourceDir } from './harness-paths.mjs';

const contract = JSON.parse(readFileSync(join(sourceDir, 'host/rpc/contract.json'), 'utf8'));
const ajv = new Ajv({ allErrors: false, strict: true, strictTypes: false, strictTuples: false });
ajv.addSchema({ $id: 'quillon-contract', definitions: contract.definitions });

function rebased(schema) {
  // References point into the shared definitions document.
  return JSON.parse(JSON.stringify(schema).replaceAll('"#/definitions/', '"quillon-contract#/definitions/'));
}

const validators = new Map();
function validatorFor(method) {
  if (!validators.has(method)) {
    const entry = contract.methods[method];
    validators.set(method, entry ? ajv.compile(rebased(entry.result)) : null);
  }
  return validators.get(method);
}

/** The fault of one answer against its method's contract, or null when it conforms. */
export function answerFault(method, answer) {
  if (!answer || typeof answer !== 'object' || !('result' in answer)) return null;
  const validate = validatorFor(method);
  if (!validate) return `${method} is not in the contract`;
  if (validate(answer.result)) return null;
  const [first] = validate.errors;
  return `${method} answered off its contract: result${first.instancePath} ${first.message}`;
}

/** Collects the contract faults of every /rpc answer a browser context receives. */
export function watchAnswers(context) {
  const faults = [];
  context.on('response', async (response) => {
    const request = response.request();
    if (request.method() !== 'POST' || !new URL(request.url()).pathname.endsWith('/rpc')) return;
    try {
      const { method } = JSON.parse(request.postData() ?? '{}');
      const fault = answerFault(method, await response.json());
      if (fault) faults.push(fault);
    } catch {
      // A page closed while the answer was read; nothing to check.
    }
  });
  return faults;
}

export const contractMethods = Object.keys(contract.methods);
