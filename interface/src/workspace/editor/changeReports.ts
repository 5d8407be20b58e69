// When an editor tells the document about its changes: the first change of a
// burst right after the frame that shows it (the document turns "unsaved"),
// later ones once typing pauses. The document asks for the text before it
// reads it (save, mode change, outside change) through flushEditorChanges.

/** How long typing must pause before the editor reports its text. */
export const REPORT_PAUSE_MS = 300;

const pendingReports = new Set<ChangeReports>();

/** Reports every editor's unreported changes now. */
export function flushEditorChanges(): void {
  for (const reports of [...pendingReports]) reports.flush();
}

export class ChangeReports {
  private m_timer: ReturnType<typeof setTimeout> | null = null;
  private m_frame: number | null = null;
  private m_pending = false;
  private m_lastReport = -Infinity;

  constructor(private readonly m_report: () => void) {}

  changed(): void {
    this.m_pending = true;
    pendingReports.add(this);
    this.cancel();
    if (performance.now() - this.m_lastReport > REPORT_PAUSE_MS) {
      // The first change of a burst: after its frame is drawn.
      this.m_frame = requestAnimationFrame(() => {
        this.m_frame = null;
        this.m_timer = setTimeout(() => this.flush(), 0);
      });
    } else {
      this.m_timer = setTimeout(() => this.flush(), REPORT_PAUSE_MS);
    }
  }

  flush(): void {
    this.cancel();
    pendingReports.delete(this);
    if (!this.m_pending) return;
    this.m_pending = false;
    this.m_lastReport = performance.now();
    this.m_report();
  }

  dispose(): void {
    this.cancel();
    pendingReports.delete(this);
    this.m_pending = false;
  }

  private cancel(): void {
    if (this.m_timer !== null) clearTimeout(this.m_timer);
    if (this.m_frame !== null) cancelAnimationFrame(this.m_frame);
    this.m_timer = null;
    this.m_frame = null;
  }
}
