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
      EARLY_ASKS.push(m);
      answerAsks();
      return;
    }
    if (m.helps) {
      m.helps.onmessage = (e) => indexRange(e.data, m.helps);
      return;
    }
    if (m.joiner) {
      HELPING.joiner = m.joiner;
      return;
    }
    if (m.joins) {
      m.joins.onmessage = (e) => keepRange(e.data);
      return;
    }
    if (m.helper || m.helperFailed) {
      helperSaid(m);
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

// Answers, in the order asked, the searches for which the worker holds the rows the page held
// when it asked: the page's first listing came from its own first rows, and no later answer may
// show less while the worker is still reading them.
function answerAsks() {
  while (EARLY_ASKS.length && (LOAD.whole || D.length >= EARLY_ASKS[0].rows)) {
    const m = EARLY_ASKS.shift();
    self.postMessage({ answer: m.ask, result: search(...m.args) });
  }
}
