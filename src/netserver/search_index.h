// The server's search index: every stored manifest's records, one set of rows per machine, and
// a full-text index over each record's name, folder and snippet in the tokens of
// index_tokens.h. The stored manifests stay the source of truth; the index can always be made
// again from them.
//
// The index finds candidates; the ranking and the exact matching of a query happen above it,
// on the rows it returns. A candidate query returns every row that holds each term group (a
// term or one of its synonyms) as a substring of its name, folder or snippet, compared after
// folding (NFKC, lower case), with these exceptions:
// - a run of letters and digits (a word, number or code of the term) is found only where it is
//   a prefix of a whole word or code of the text, or of one of a code's parts, which never reach
//   across a joiner or a change between letters and digits: "2024" finds "ht20240518001", but
//   "port" does not find "report", "0518" not "ht20240518001", "b.c" not "a.b.c";
// - a term with nothing indexable (only emoji, punctuation or symbols) constrains nothing, so
//   its group is left out of the query;
// - at most `max_rows` rows come back; `truncated` tells when more matched.
// Ideograph runs of a term are always found: two or more characters as the phrase of their
// pairs, one character as the prefix of a pair or of a run's last character.
// Exclusions are applied by the index only where its match is exact: a term that is one run
// of ideographs, or one whole word or code, held in the name or the folder. The other excluded
// terms are left in `unapplied_exclusions` for the caller to apply.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace netserver {

struct IndexRecord {
  std::string p, n, e, t;  // path, name, extension, snippet as the manifest holds them
  std::int64_t s = 0;      // bytes
  std::int64_t m = 0;      // modification time, seconds since the epoch
};

struct IndexedMachine {
  std::string name;
  std::int64_t uploaded_at = 0;  // seconds since the epoch
  std::uint64_t records = 0;
  std::string source;  // what the rows were made from (the stored manifest's digest)
  bool operator==(const IndexedMachine&) const = default;
};

struct QueryBounds {
  std::size_t max_groups = 16;
  std::size_t max_terms_per_group = 16;
  std::size_t max_excluded = 16;
  std::size_t max_term_bytes = 96;  // 32 ideographs
  std::size_t max_rows = 20000;
};

// Thrown for a query beyond the bounds; the message is for the user.
struct QueryRejected : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct CandidateQuery {
  std::vector<std::vector<std::string>> groups;  // each: a term, then its synonyms
  bool any_group = false;                        // rows holding any group, not every one
  std::vector<std::string> excluded;             // terms whose rows are left out
  std::vector<std::string> machines;             // only these machines; empty: all
  std::vector<std::string> exts;                 // only these extensions ("e"); empty: all
  std::optional<std::int64_t> modified_from;     // m >= this
  std::optional<std::int64_t> modified_before;   // m < this
  std::size_t max_rows = 0;                      // 0: the bound's; never more than it
};

struct CandidateRow {
  std::string machine;
  IndexRecord record;
};

struct Candidates {
  std::vector<CandidateRow> rows;
  bool truncated = false;
  std::vector<std::string> unapplied_exclusions;
};

struct Count {
  std::string value;
  std::uint64_t count = 0;
  bool operator==(const Count&) const = default;
};

struct Facets {
  std::vector<IndexedMachine> machines;  // by name
  std::vector<Count> years;              // of m in local time, newest first
  std::vector<Count> exts;               // most first, then by extension
};

// Calls `each` once per record of a machine's new rows.
using RecordSource = std::function<void(const std::function<void(const IndexRecord&)>& each)>;

class SearchIndex {
 public:
  virtual ~SearchIndex() = default;

  // Replaces every row of `machine` with the records of `records` in one transaction: a search
  // running meanwhile sees the old rows or the new ones, never some of each. An exception from
  // `records` leaves the old rows in place.
  virtual void replace_machine(const IndexedMachine& machine, const RecordSource& records) = 0;
  virtual void remove_machine(const std::string& name) = 0;
  virtual std::vector<IndexedMachine> machines() = 0;  // by name

  // Throws QueryRejected beyond the bounds.
  virtual Candidates candidates(const CandidateQuery& query) = 0;
  // Over `machines` only, when not empty; machines always lists all of them.
  virtual Facets facets(const std::vector<std::string>& machines) = 0;
};

struct SqliteOptions {
  int busy_timeout_ms = 10000;
  int cache_kib = 16 * 1024;  // page cache of each connection
  QueryBounds bounds;
};

struct SqliteOpening {
  std::unique_ptr<SearchIndex> index;
  // The file was missing, damaged or of another layout, and is now empty: fill it from the
  // stored manifests. `reason` says why, for the log.
  bool made_new = false;
  std::string reason;
};

// Opens the index database at `path` (with its write-ahead log beside it), checking it first;
// a database that cannot be opened, fails the check or has another layout is removed and
// created anew. Throws std::runtime_error when even a new one cannot be made.
SqliteOpening open_sqlite_index(const std::string& path, const SqliteOptions& options = {});

// The FTS5 expression that a candidate query's terms stand for, with an empty `positive` when no
// group has anything indexable. Exposed for the index's tests and for backends that speak the
// same query language.
struct MatchExpression {
  std::string positive;  // every group (or any group), each term a phrase or prefix
  std::string excluded;  // the exclusions the index applies, in name or folder
  std::vector<std::string> unapplied_exclusions;
};
MatchExpression match_expression(const CandidateQuery& query);

// Throws QueryRejected when the query goes beyond `bounds`; every backend checks the same way.
void check_query(const CandidateQuery& query, const QueryBounds& bounds);

}  // namespace netserver
