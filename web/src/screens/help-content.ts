export const HELP_STEPS: readonly { title: string; body: string }[] = [
  {
    title: 'Teach it your format',
    body: 'Open Your format and upload three past notes you have already signed — PDF, Word or text. Quillon shows you what it learned: your headings in order, bullets or sentences, how long you usually write, the lines you repeat, how you write your numbers and how you sign off.',
  },
  {
    title: 'Start a visit',
    body: 'Pick the patient (or add one) and press Start visit. Press Record and talk through the visit the way you normally would.',
  },
  {
    title: 'Read the note',
    body: 'When you stop, the note is written in your format. Every section is editable. Lines written in your usual wording are listed above the note so you can check them.',
  },
  {
    title: 'Finalize',
    body: 'Finalize locks the note and seals it into the record of actions; an empty note cannot be finalized. Export PDF then makes the PDF, and Copy as text copies it for your chart. A locked note is never changed: Add an addendum adds a dated, sealed text under it. The values panel keeps every number, and the next visit shows them beside the new ones.',
  },
  {
    title: 'Approve the next plan',
    body: 'After you finalize, Quillon suggests a plan for the next visit from the notes and the trend. It is a draft until you approve it.',
  },
];

export const SHORTCUTS: readonly { key: string; description: string }[] = [
  { key: 'Tab', description: 'Move between sections of the note' },
  { key: 'Esc', description: 'Close the tour' },
  { key: '⌘/Ctrl + F', description: 'Find in this note' },
];
