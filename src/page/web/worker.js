// ---------------------------------------------------------------------------
// The worker: every entry, the index and the orders, and the searches the page asks for
// ---------------------------------------------------------------------------

// The page hands over each piece of the payload as it reads it and asks for one search at a
// time; the worker reads the pieces as the page would, answers each search with the page of
// entries it yields, and builds the index and the sort orders between searches. A search never
// waits for more than one slice of that work.
function workerBoot() {
  self.onmessage = (ev) => {
    const m = ev.data;
    if (m.ask !== undefined) {
      self.postMessage({ answer: m.ask, result: search(...m.args) });
      return;
    }
    if (LOAD.failed) return;
    try {
      if (m.piece !== undefined) takePiece(m.piece);
      else if (m.end) closePieces();
    } catch (err) {
      loadFailed(err);
    }
  };
}

function closePieces() {
  if (!LOAD.writer) throw new Error("页面里没有数据");
  LOAD.writer.close().catch(() => {});
}
