// File → Export in the writer window: the studio over the book.

import * as files from '../../core/backend/file-backend.js';

export function exportWiring(win) {
  const { live, wiring } = win;
  const screenUp = () => win.screenUp();

  // ---- the export studio

  let exportComing = false;

  /** File → Export: the studio over the book, with the bar in export state. */
  async function exportBook() {
    if (!win.session || exportComing || screenUp() || !wiring.openExport) return;
    win.focus?.set(false);
    exportComing = true;
    try {
      win.session.flush();
      let details = {};
      if (live) {
        try {
          details = (await files.bookDetails()) ?? {};
        } catch {
          details = {};
        }
      }
      const studio = wiring.openExport({
        session: win.session,
        details,
        save: live ? files.saveExport : undefined,
        openSaved: live ? files.openExportFile : undefined,
        onClose: () => win.bar.exporting(null),
      });
      win.bar.exporting({ onBack: () => studio?.close() });
    } finally {
      exportComing = false;
    }
  }


  return { exportBook };
}
