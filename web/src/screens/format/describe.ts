// The format in plain words. Only wording lives here: which sections, numbers and dates the
// format holds, and how each is written, comes from the core (its repeated lines, number
// phrases, doses, abbreviations and header preview come whole from `formatView`).
import type { HeadingStyle, TemplateSection } from '../../app/contract.gen';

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
