// The writing surface's own entries in the backslash menu. The window adds
// its verbs after these.

import { startScene } from './commands.js';

export function editorVerbs(session) {
  const scene = startScene(session);
  return [
    {
      id: 'scene',
      label: 'Scene break',
      hint: 'Ctrl+Enter',
      run: ({ view }) => scene(view.state, view.dispatch, view),
    },
  ];
}
