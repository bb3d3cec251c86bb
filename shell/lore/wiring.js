// The Lore panel's hold on the writer window: the Lore tab, the world
// commands and the world links drawn in the writing.

import * as files from '../../core/backend/file-backend.js';
import { nextTask } from '../../core/model/slices.js';
import { whenIdle } from '../kit/idle.js';
import { lightWords, readyLitWords } from './lit-words.js';

export function loreWiring(win) {
  const { live, wiring, showingLore } = win;
  const showPanel = (id) => win.showPanel(id);
  const panelShowing = () => win.panelShowing();
  const openDialog = (options) => win.openDialog(options);

  // Whether the Lore tab is on screen: inside the program's window it waits
  // for the world's answer.
  let loreThere = !live;

  // ---- the Lore tab

  function drawLoreRule() {
    win.column?.loreTab(loreThere);
    const label = loreThere ? 'History, Marks, Lore' : 'History, Marks';
    win.frame?.label('panels', label);
    win.bar?.nameSide('panels', label);
  }

  /** Shows or hides the Lore tab, and names the right column after what it holds. */
  function setLoreThere(there) {
    loreThere = !!there;
    drawLoreRule();
    if (!loreThere && panelShowing() === 'lore') showPanel('history');
  }


  // ---- world links in the writing

  // The Lore panel's hold on the window: the world commands, the open dialog,
  // the dictionary's answer for the lower-case rule, the underlines and the
  // Lore-tab rule.
  function loreBindings() {
    return {
      live,
      state: () => files.worldState(),
      read: () => files.worldRead(),
      connect: (path) => files.worldConnect(path),
      openEntry: (entryId) => files.worldShow(entryId),
      drop: (clearLinks) => files.worldForget(clearLinks),
      sceneLore: () => files.worldScenes(),
      setScene: (scene) => files.worldSceneSet(scene),
      pick: () => openDialog({ title: 'Connect a world file', multiple: false, directory: false, filters: [{ name: 'Sagery world', extensions: ['sagery'] }] }),
      readLinks: () => files.worldLinks(),
      putLink: (link) => files.worldLinkPut(link),
      dropLink: (id) => files.worldLinkDrop(id),
      addEntry: (name, entryId) => files.worldAdd(name, entryId),
      addAlias: (word, entryId) => files.worldAlias(word, entryId),
      addFact: (fact) => files.worldFact(fact),
      moveFacts: (moves) => files.worldMoveFacts(moves),
      ordinary: live ? (words) => files.spellOrdinary(words) : undefined,
      onLinks: () => drawLore(),
      onHover: (entry) => litLore(entry),
      onState: (state) => setLoreThere(!!(state && (state.installed || state.connected || state.trouble))),
      menuOpen: () => !!win.bar?.menuOpen?.(),
    };
  }

  // The entry under the pointer in the Lore panel, or none: its words
  // brighten in the prose, the chapters naming it get their dot in the spine
  // and its paragraphs on the page a tick on the page's scrollbar. What it
  // costs is what it draws: the places come from the panel's scene index,
  // and the words are brightened by boxes drawn over them, so the writing is
  // never drawn anew. What is measured is measured before anything is
  // drawn, so the page is laid out once for all of it.
  function litLore(entry) {
    const id = entry?.id ?? '';
    const where = id ? wiring.lorePanel?.whereIs?.(entry) : null;
    const ticks = ticksFor(where?.paragraphs ?? []);
    lightWords(id);
    wiring.spine?.lit(where?.chapters ?? []);
    wiring.pageBar?.mark(ticks);
  }

  // One walk over the page's paragraphs, measuring those named.
  function ticksFor(paragraphs) {
    const page = document.getElementById('page');
    const writing = page?.querySelector('.writing');
    if (!writing || paragraphs.length === 0 || page.scrollHeight <= page.clientHeight) return [];
    const named = new Set(paragraphs);
    const top = page.getBoundingClientRect().top - page.scrollTop;
    const ticks = [];
    for (const el of writing.children) {
      if (named.has(el.dataset.pid)) ticks.push((el.getBoundingClientRect().top - top) / page.scrollHeight);
    }
    return ticks;
  }

  function drawLore() {
    if (!win.editor) return;
    const panel = wiring.lorePanel;
    panel?.resettle?.();
    if (panel && showingLore.on()) {
      win.editor.setLoreLinks(panel.drawable?.() ?? [], panel.named?.() ?? null, nextTask);
      whenIdle(() => readyLitWords());
    } else win.editor.setLoreLinks([], null);
  }


  return { drawLoreRule, setLoreThere, loreBindings, drawLore, there: () => loreThere };
}
