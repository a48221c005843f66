// The format in plain words. Only wording lives here: which sections, numbers and dates the
// format holds, and how each is written, comes from the core.
import type { HeaderLine, HeadingStyle, Phrasing, StockLine, TemplateSection } from '../../app/contract.gen';

export function headingsText(style: HeadingStyle): string {
  const numbering =
    style.numbering === 'none' ? 'not numbered' : style.numbering === 'roman' ? 'Roman numerals' : 'numbered';
  const letterCase =
    style.case === 'upper' ? 'ALL CAPITALS' : style.case === 'sentence' ? 'sentence case' : 'Title Case';
  const colon = style.colon ? 'ending in a colon' : 'no colon';
  const inline = style.inline ? 'text starts on the heading line' : 'text starts on the next line';
  return 'Headings are ' + [numbering, letterCase, colon, inline].join(', ') + '.';
}

/** "Bullets (-) · about 40 words · in 67% of notes": the first line of "How you write it". */
export function writingText(section: TemplateSection): string {
  let text = section.style === 'bullets' ? `Bullets (${section.bullet})` : 'Sentences';
  text += ` · about ${section.medianWords} words`;
  if (section.presence < 1) text += ` · in ${Math.round(section.presence * 100)}% of notes`;
  return text;
}

export function stockText(line: StockLine): string {
  return `“${line.text.split('{n}').join('#')}”` + (line.always ? ' — every note' : '');
}

const EXPRESSION_ORDER = ['freq', 'duration', 'minutes', 'setsReps', 'perDay'] as const;

/** Each learned expression as an example: "{n}x/wk" reads “2x/wk”, "{w} a week" “twice a week”. */
export function expressionExamples(phrasing: Phrasing): string[] {
  const examples: string[] = [];
  for (const kind of EXPRESSION_ORDER) {
    const expression = phrasing.expressions[kind];
    if (expression === undefined) continue;
    examples.push(`“${expression.replace(/\{[nsr]\}/g, '2').split('{w}').join('twice')}”`);
  }
  return examples;
}

/** Abbreviations are stored long form first; the list shows the short form the clinician types. */
export function abbreviationsText(phrasing: Phrasing): string {
  return phrasing.abbreviations.map(([long, short]) => `${short} (${long})`).join(', ');
}

const SLOT_PLACEHOLDERS: Record<string, string> = { other: 'carried from last note', date: 'date of service' };

/** A header line as the preview shows it, with a placeholder for every value a visit fills in. */
export function headerLineText(line: HeaderLine): string {
  if (line.kind !== 'fields') return line.text ?? '';
  return (line.fields ?? [])
    .map((field) => field.label + field.sep + (field.constant ?? `[${SLOT_PLACEHOLDERS[field.slot] ?? field.slot}]`))
    .join(line.gap ?? '    ');
}

/** The first eight phrases the number style was learned from, every kind's list in turn. */
export function evidencePhrases(evidence: Record<string, string[] | undefined>): string[] {
  return Object.values(evidence).flatMap((list) => list ?? []).slice(0, 8);
}
