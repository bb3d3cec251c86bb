// The frame's verbs for the backslash menu, shown after the writing
// surface's own. Every one is also reachable from a visible control.

/** The verb records {id, label, hint, when, run} over the window's handlers. */
export function shellVerbs(h = {}) {
  const call = (name) => () => h[name]?.();
  return [
    { id: 'new-scene', label: 'New scene at the end', hint: null, when: null, run: call('newScene') },
    { id: 'new-chapter', label: 'New chapter', hint: null, when: null, run: call('newChapter') },
    { id: 'cut-scene', label: 'Cut this scene', hint: 'Goes to removed paragraphs', when: null, run: call('cutScene') },
    { id: 'name-scene', label: 'Name this scene', hint: null, when: null, run: call('nameScene') },
    {
      id: 'cuts',
      label: 'Show removed paragraphs',
      hint: 'in the chapters column',
      when: () => !!h.hasCuts?.(),
      run: call('toggleCuts'),
    },
    { id: 'chapters', label: 'Show or hide the chapters', hint: 'Ctrl+Shift+B', when: null, run: call('toggleSpine') },
    { id: 'history', label: 'Show or hide the history', hint: 'Ctrl+Shift+H', when: null, run: call('togglePanels') },
  ];
}
