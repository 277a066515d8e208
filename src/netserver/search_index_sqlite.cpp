// The index on SQLite: one database file in write-ahead-log mode, so searches read a snapshot
// while the one writer replaces a machine's rows. Every statement is prepared once per
// connection with its values bound, never put together from input.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "netserver/index_tokens.h"
#include "netserver/record_folder.h"
#include "netserver/search_index.h"
#include "platform/platform.h"

namespace netserver {
namespace {

constexpr const char* LAYOUT = "1";
constexpr const char* TOKENIZER = "qingluan";
constexpr std::size_t MAX_IDLE_READERS = 8;
constexpr std::int64_t FTS_HASH_BYTES = 32 << 20;
constexpr int WRITER_CACHE_KIB = 64 * 1024;

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw std::runtime_error("索引数据库出错（" + std::string(what) + "）：" +
                           (db ? sqlite3_errmsg(db) : "内存不足"));
}

// ---- the tokenizer, registered on every connection ----

int tokenizer_create(void*, const char**, int, Fts5Tokenizer** out) {
  static int instance = 0;  // it holds no state: one address serves every table
  *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
  return SQLITE_OK;
}

void tokenizer_delete(Fts5Tokenizer*) {}

// ---- tokens worked out ahead of the writer ----

// The tokens of one text, made on a helper thread while the writer inserts earlier rows: each
// token as its length (two bytes), whether it shares the position before it (one byte), then
// its bytes. The writer points `text` at the text it binds, just before the insert.
struct ReadyTokens {
  std::string_view text;
  std::string tokens;
};

static_assert(index_tokens::MAX_TOKEN_BYTES <= 0xFFFF, "a token's length takes two bytes");

void prepare_tokens(std::string_view text, ReadyTokens& out) {
  out.tokens.clear();
  index_tokens::document_tokens(text, [&](std::string_view t, bool same_position) {
    out.tokens += static_cast<char>(t.size() & 0xFF);
    out.tokens += static_cast<char>(t.size() >> 8);
    out.tokens += same_position ? '\1' : '\0';
    out.tokens.append(t);
  });
}

// The texts of the row the writer is inserting, with their tokens. FTS5 calls the tokenizer on
// the thread that steps the insert, once per column; a text it hands over that is not among
// these (or a call from any other statement) is tokenized on the spot.
thread_local std::span<ReadyTokens> ready_row;

const ReadyTokens* ready_for(std::string_view input) {
  for (const ReadyTokens& ready : ready_row) {
    if (ready.text == input) return &ready;
  }
  return nullptr;
}

int replay(const ReadyTokens& ready, void* context, int length,
           int (*token)(void*, int, const char*, int, int, int)) {
  const std::string& bytes = ready.tokens;
  for (std::size_t at = 0; at + 3 <= bytes.size();) {
    const std::size_t size = static_cast<unsigned char>(bytes[at]) |
                             static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1]))
                                 << 8;
    const bool same_position = bytes[at + 2] != 0;
    const int rc = token(context, same_position ? FTS5_TOKEN_COLOCATED : 0, bytes.data() + at + 3,
                         static_cast<int>(size), 0, length);
    if (rc != SQLITE_OK) return rc;
    at += 3 + size;
  }
  return SQLITE_OK;
}

int tokenizer_tokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int length,
                       int (*token)(void*, int, const char*, int, int, int)) {
  // Offsets only matter to highlighting, which a table without content cannot do.
  const std::string_view input(text ? text : "", static_cast<std::size_t>(length));
  try {
    if (!(flags & FTS5_TOKENIZE_QUERY)) {
      if (const ReadyTokens* ready = ready_for(input))
        return replay(*ready, context, length, token);
    }
    if (flags & FTS5_TOKENIZE_QUERY) {
      for (const std::string& t : index_tokens::query_tokens(input)) {
        const int rc = token(context, 0, t.data(), static_cast<int>(t.size()), 0, length);
        if (rc != SQLITE_OK) return rc;
      }
      return SQLITE_OK;
    }
    int rc = SQLITE_OK;
    index_tokens::document_tokens(input, [&](std::string_view t, bool same_position) {
      if (rc != SQLITE_OK) return;
      rc = token(context, same_position ? FTS5_TOKEN_COLOCATED : 0, t.data(),
                 static_cast<int>(t.size()), 0, length);
    });
    return rc;
  } catch (const std::exception&) {
    return SQLITE_NOMEM;  // no exception may cross into SQLite
  }
}

// ---- records read and tokenized ahead of the writer ----

struct RecordBlock {
  std::vector<IndexRecord> records;
  std::vector<std::array<ReadyTokens, 3>> tokens;  // of each record's name, folder and snippet
};

constexpr std::size_t BLOCK_RECORDS = 2048;
constexpr std::size_t BLOCKS_AHEAD = 4;  // bounds the memory and the helper threads at once

RecordBlock tokenized(RecordBlock block) {
  block.tokens.resize(block.records.size());
  for (std::size_t i = 0; i < block.records.size(); ++i) {
    const IndexRecord& r = block.records[i];
    prepare_tokens(r.n, block.tokens[i][0]);
    prepare_tokens(folder_of(r.p, r.n), block.tokens[i][1]);
    prepare_tokens(r.t, block.tokens[i][2]);
  }
  return block;
}

// Reads a record source on a thread of its own, in blocks that helper threads tokenize a few
// blocks ahead of the writer, so that the writer's transaction spends its time in SQLite and a
// big upload holds the one writer for as short a time as it can. Reading may start before the
// writer has its lock.
class ReadAhead {
 public:
  explicit ReadAhead(const RecordSource& records) : reader_([this, &records] { read(records); }) {}
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
    reader_.join();
  }

  // The next block in the source's order, or nothing after the last; rethrows what reading or
  // tokenizing threw, after the blocks read before it.
  std::optional<RecordBlock> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ahead_.empty() || finished_; });
    if (ahead_.empty()) {
      if (failure_) std::rethrow_exception(failure_);
      return std::nullopt;
    }
    std::future<RecordBlock> block = std::move(ahead_.front());
    ahead_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return block.get();
  }

 private:
  struct Cancelled {};

  void read(const RecordSource& records) {
    try {
      RecordBlock block;
      records([&](const IndexRecord& r) {
        block.records.push_back(r);
        if (block.records.size() == BLOCK_RECORDS) submit(std::exchange(block, {}));
      });
      if (!block.records.empty()) submit(std::move(block));
    } catch (const Cancelled&) {
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

  void submit(RecordBlock block) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ahead_.size() < BLOCKS_AHEAD || cancelled_; });
    if (cancelled_) throw Cancelled{};
    ahead_.push_back(std::async(std::launch::async, tokenized, std::move(block)));
    lock.unlock();
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::future<RecordBlock>> ahead_;
  std::exception_ptr failure_;
  bool finished_ = false;
  bool cancelled_ = false;
  std::thread reader_;  // last: it starts once every member above is ready
};

// Points the tokenizer at a row's ready tokens for the time of its insert.
class ReadyRow {
 public:
  explicit ReadyRow(std::span<ReadyTokens> row) { ready_row = row; }
  ReadyRow(const ReadyRow&) = delete;
  ReadyRow& operator=(const ReadyRow&) = delete;
  ~ReadyRow() { ready_row = {}; }
};

// ---- connections and statements ----

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt); }
};

class Connection {
 public:
  Connection(const std::string& path, int flags) {
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "内存不足";
      sqlite3_close(db_);
      db_ = nullptr;
      throw std::runtime_error("打不开索引数据库 " + path + "：" + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    // A destructor does not run for a constructor that throws: an open handle would keep a
    // damaged file from being removed on Windows.
    try {
      register_tokenizer();
    } catch (...) {
      sqlite3_close(db_);
      throw;
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    statements_.clear();
    sqlite3_close(db_);
  }

  sqlite3* db() const { return db_; }

  // Lets go of every statement's read, so a pooled connection holds no snapshot open.
  void reset_all() {
    for (auto& [sql, statement] : statements_) sqlite3_reset(statement->stmt);
  }

  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw std::runtime_error("索引数据库出错（" + std::string(sql).substr(0, 60) + "）：" +
                               message);
    }
  }

  // The statement of `sql` (a literal: its address is the key), reset and unbound.
  sqlite3_stmt* statement(const char* sql) {
    auto& slot = statements_[sql];
    if (!slot) {
      slot = std::make_unique<Statement>();
      if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot->stmt, nullptr) !=
          SQLITE_OK) {
        slot.reset();
        fail(db_, "prepare");
      }
    }
    sqlite3_reset(slot->stmt);
    sqlite3_clear_bindings(slot->stmt);
    return slot->stmt;
  }

  // Steps a statement that returns no rows (or whose rows are not wanted).
  void run(sqlite3_stmt* stmt, std::string_view what) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) fail(db_, what);
  }

  bool row(sqlite3_stmt* stmt, std::string_view what) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail(db_, what);
    return false;
  }

 private:
  void register_tokenizer() {
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) {
      fail(db_, "fts5");
    }
    sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (!api) throw std::runtime_error("这个 SQLite 没有全文索引（FTS5）");
    fts5_tokenizer tokenizer{tokenizer_create, tokenizer_delete, tokenizer_tokenize};
    if (api->xCreateTokenizer(api, TOKENIZER, nullptr, &tokenizer, nullptr) != SQLITE_OK) {
      fail(db_, "tokenizer");
    }
  }

  sqlite3* db_ = nullptr;
  std::map<const char*, std::unique_ptr<Statement>> statements_;
};

void bind_text(Connection& c, sqlite3_stmt* stmt, int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    fail(c.db(), "bind");
  }
}

void bind_int(Connection& c, sqlite3_stmt* stmt, int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt, index, value) != SQLITE_OK) fail(c.db(), "bind");
}

std::string column_text(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
              : std::string();
}

// A list as the JSON array that json_each() reads, or nothing for an empty list (no filter).
void bind_list(Connection& c, sqlite3_stmt* stmt, int index, const std::vector<std::string>& list) {
  if (list.empty()) return;  // stays NULL
  bind_text(c, stmt, index,
            nlohmann::json(list).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void configure(Connection& c, const SqliteOptions& options) {
  sqlite3_busy_timeout(c.db(), options.busy_timeout_ms);
  c.exec("PRAGMA synchronous=NORMAL");
  c.exec(("PRAGMA cache_size=-" + std::to_string(options.cache_kib)).c_str());
  // The log of a big replace is tens of megabytes; give the space back once it is copied in.
  c.exec("PRAGMA journal_size_limit=67108864");
}

constexpr const char* SCHEMA = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) STRICT;
CREATE TABLE machines(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,
                      uploaded_at INTEGER NOT NULL, records INTEGER NOT NULL,
                      source TEXT NOT NULL) STRICT;
CREATE TABLE rows(id INTEGER PRIMARY KEY, machine INTEGER NOT NULL, p TEXT NOT NULL,
                  n TEXT NOT NULL, e TEXT NOT NULL, t TEXT NOT NULL, s INTEGER NOT NULL,
                  m INTEGER NOT NULL) STRICT;
CREATE INDEX rows_machine ON rows(machine);
CREATE VIRTUAL TABLE fts USING fts5(n, f, t, tokenize='qingluan', content='',
                                    contentless_delete=1);
CREATE TABLE years(machine INTEGER NOT NULL, year TEXT NOT NULL, count INTEGER NOT NULL) STRICT;
CREATE TABLE exts(machine INTEGER NOT NULL, ext TEXT NOT NULL, count INTEGER NOT NULL) STRICT;
)sql";

// Why the database at `path` cannot be used as it is, or "" when it can.
std::string check_existing(const std::string& path, const SqliteOptions& options) {
  try {
    Connection c(path, SQLITE_OPEN_READWRITE);
    configure(c, options);
    sqlite3_stmt* check = c.statement("PRAGMA quick_check");
    if (!c.row(check, "quick_check") || column_text(check, 0) != "ok") {
      return "索引数据库已损坏（" + column_text(check, 0) + "）";
    }
    sqlite3_stmt* layout = c.statement("SELECT value FROM meta WHERE key = 'layout'");
    if (!c.row(layout, "layout")) return "索引数据库没有版本记录";
    if (const std::string found = column_text(layout, 0); found != LAYOUT) {
      return "索引数据库的格式是第 " + found + " 版，现在用第 " + LAYOUT + " 版";
    }
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

void remove_database(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    platform::remove_file(path + suffix);
  }
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    if (platform::exists(path + suffix)) {
      throw std::runtime_error("删不掉损坏的索引数据库 " + path + suffix);
    }
  }
}

class SqliteIndex final : public SearchIndex {
 public:
  SqliteIndex(std::string path, SqliteOptions options)
      : path_(std::move(path)),
        options_(options),
        writer_(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    configure(writer_, options_);
    writer_.exec("PRAGMA journal_mode=WAL");
    sqlite3_stmt* has_meta =
        writer_.statement("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'meta'");
    if (!writer_.row(has_meta, "schema")) {
      writer_.exec("BEGIN IMMEDIATE");
      try {
        writer_.exec(SCHEMA);
        sqlite3_stmt* layout = writer_.statement("INSERT INTO meta VALUES ('layout', ?1)");
        bind_text(writer_, layout, 1, LAYOUT);
        writer_.run(layout, "meta");
        writer_.exec("COMMIT");
      } catch (...) {
        writer_.exec("ROLLBACK");
        throw;
      }
    }
    // FTS5 writes the tokens it holds out as a new segment whenever they pass its hash size
    // (1 MB unless told), and merges segments as they pile up: one machine's upload made
    // hundreds of small segments and merged them over and over. Big segments, written seldom,
    // cost little memory beside the time they save.
    sqlite3_stmt* hash = writer_.statement("INSERT INTO fts (fts, rank) VALUES ('hashsize', ?1)");
    bind_int(writer_, hash, 1, FTS_HASH_BYTES);
    writer_.run(hash, "hashsize");
    // Merging segments reads them back: the one writer keeps more of them at hand than readers.
    writer_.exec(
        ("PRAGMA cache_size=-" + std::to_string(std::max(options_.cache_kib, WRITER_CACHE_KIB)))
            .c_str());
  }

  void replace_machine(const IndexedMachine& machine, const RecordSource& records) override {
    ReadAhead ahead(records);
    std::lock_guard lock(write_mutex_);
    Connection& c = writer_;
    c.exec("BEGIN IMMEDIATE");
    try {
      const std::int64_t id = clear_or_add(machine);
      std::uint64_t count = 0;
      sqlite3_stmt* row = c.statement(
          "INSERT INTO rows (machine, p, n, e, t, s, m) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      sqlite3_stmt* text = c.statement("INSERT INTO fts (rowid, n, f, t) VALUES (?1, ?2, ?3, ?4)");
      while (std::optional<RecordBlock> block = ahead.next()) {
        for (std::size_t i = 0; i < block->records.size(); ++i) {
          const IndexRecord& r = block->records[i];
          const std::string_view folder = folder_of(r.p, r.n);
          sqlite3_reset(row);
          bind_int(c, row, 1, id);
          bind_text(c, row, 2, r.p);
          bind_text(c, row, 3, r.n);
          bind_text(c, row, 4, r.e);
          bind_text(c, row, 5, r.t);
          bind_int(c, row, 6, r.s);
          bind_int(c, row, 7, r.m);
          c.run(row, "insert row");
          sqlite3_reset(text);
          bind_int(c, text, 1, sqlite3_last_insert_rowid(c.db()));
          bind_text(c, text, 2, r.n);
          bind_text(c, text, 3, folder);
          bind_text(c, text, 4, r.t);
          std::array<ReadyTokens, 3>& ready = block->tokens[i];
          ready[0].text = r.n;
          ready[1].text = folder;
          ready[2].text = r.t;
          const ReadyRow use(ready);
          c.run(text, "insert text");
          ++count;
        }
      }
      // The facets are counted once here, so that showing them never scans every row.
      sqlite3_stmt* years = c.statement(
          "INSERT INTO years SELECT ?1, y, count(*) FROM "
          "(SELECT strftime('%Y', m, 'unixepoch', 'localtime') AS y FROM rows WHERE machine = ?1) "
          "WHERE y IS NOT NULL GROUP BY y");
      bind_int(c, years, 1, id);
      c.run(years, "years");
      sqlite3_stmt* exts = c.statement(
          "INSERT INTO exts SELECT ?1, e, count(*) FROM rows WHERE machine = ?1 GROUP BY e");
      bind_int(c, exts, 1, id);
      c.run(exts, "exts");
      sqlite3_stmt* counted = c.statement("UPDATE machines SET records = ?2 WHERE id = ?1");
      bind_int(c, counted, 1, id);
      bind_int(c, counted, 2, static_cast<std::int64_t>(count));
      c.run(counted, "records");
      c.exec("COMMIT");
    } catch (...) {
      sqlite3_exec(c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  void remove_machine(const std::string& name) override {
    std::lock_guard lock(write_mutex_);
    Connection& c = writer_;
    c.exec("BEGIN IMMEDIATE");
    try {
      if (const std::int64_t id = machine_id(name)) {
        clear_rows(id);
        sqlite3_stmt* remove = c.statement("DELETE FROM machines WHERE id = ?1");
        bind_int(c, remove, 1, id);
        c.run(remove, "remove machine");
      }
      c.exec("COMMIT");
    } catch (...) {
      sqlite3_exec(c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  std::vector<IndexedMachine> machines() override {
    Reader reader(*this);
    return machines_of(reader.connection());
  }

  Candidates candidates(const CandidateQuery& query) override {
    check_query(query, options_.bounds);
    const MatchExpression match = match_expression(query);
    const std::size_t limit = query.max_rows == 0
                                  ? options_.bounds.max_rows
                                  : std::min(query.max_rows, options_.bounds.max_rows);
    Reader reader(*this);
    Connection& c = reader.connection();
    sqlite3_stmt* stmt;
    if (!match.positive.empty()) {
      // The full-text match drives: CROSS JOIN keeps the planner from starting at the rows.
      stmt = c.statement(
          "SELECT mc.name, r.p, r.n, r.e, r.t, r.s, r.m FROM fts CROSS JOIN rows r ON r.id = "
          "fts.rowid "
          "CROSS JOIN machines mc ON mc.id = r.machine WHERE fts MATCH ?1 "
          "AND (?2 IS NULL OR mc.name IN (SELECT value FROM json_each(?2))) "
          "AND (?3 IS NULL OR r.e IN (SELECT value FROM json_each(?3))) "
          "AND (?4 IS NULL OR r.m >= ?4) AND (?5 IS NULL OR r.m < ?5) ORDER BY fts.rowid LIMIT ?6");
      bind_text(c, stmt, 1,
                match.excluded.empty() ? match.positive
                                       : "(" + match.positive + ") NOT (" + match.excluded + ")");
    } else {
      stmt = c.statement(
          "SELECT mc.name, r.p, r.n, r.e, r.t, r.s, r.m FROM rows r "
          "JOIN machines mc ON mc.id = r.machine WHERE "
          "(?1 IS NULL OR r.id NOT IN (SELECT rowid FROM fts WHERE fts MATCH ?1)) "
          "AND (?2 IS NULL OR mc.name IN (SELECT value FROM json_each(?2))) "
          "AND (?3 IS NULL OR r.e IN (SELECT value FROM json_each(?3))) "
          "AND (?4 IS NULL OR r.m >= ?4) AND (?5 IS NULL OR r.m < ?5) ORDER BY r.id LIMIT ?6");
      if (!match.excluded.empty()) bind_text(c, stmt, 1, match.excluded);
    }
    bind_list(c, stmt, 2, query.machines);
    bind_list(c, stmt, 3, query.exts);
    if (query.modified_from) bind_int(c, stmt, 4, *query.modified_from);
    if (query.modified_before) bind_int(c, stmt, 5, *query.modified_before);
    bind_int(c, stmt, 6, static_cast<std::int64_t>(limit) + 1);
    Candidates out;
    out.unapplied_exclusions = match.unapplied_exclusions;
    while (c.row(stmt, "search")) {
      if (out.rows.size() == limit) {
        out.truncated = true;
        break;
      }
      CandidateRow& row = out.rows.emplace_back();
      row.machine = column_text(stmt, 0);
      row.record.p = column_text(stmt, 1);
      row.record.n = column_text(stmt, 2);
      row.record.e = column_text(stmt, 3);
      row.record.t = column_text(stmt, 4);
      row.record.s = sqlite3_column_int64(stmt, 5);
      row.record.m = sqlite3_column_int64(stmt, 6);
    }
    sqlite3_reset(stmt);  // ends the read transaction, so the snapshot is let go
    return out;
  }

  Facets facets(const std::vector<std::string>& machines) override {
    Reader reader(*this);
    Connection& c = reader.connection();
    Facets out;
    // One read transaction, so the three lists come from one snapshot.
    c.exec("BEGIN");
    try {
      out.machines = machines_of(c);
      out.years =
          counts(c,
                 "SELECT y.year, sum(y.count) FROM years y JOIN machines mc ON mc.id = y.machine "
                 "WHERE ?1 IS NULL OR mc.name IN (SELECT value FROM json_each(?1)) "
                 "GROUP BY y.year ORDER BY y.year DESC",
                 machines);
      out.exts = counts(
          c,
          "SELECT x.ext, sum(x.count) AS c FROM exts x JOIN machines mc ON mc.id = x.machine "
          "WHERE ?1 IS NULL OR mc.name IN (SELECT value FROM json_each(?1)) "
          "GROUP BY x.ext ORDER BY c DESC, x.ext",
          machines);
      c.exec("COMMIT");
    } catch (...) {
      sqlite3_exec(c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    return out;
  }

 private:
  // A reading connection for the time of one call, from the pool or new.
  class Reader {
   public:
    explicit Reader(SqliteIndex& index) : index_(index) {
      {
        std::lock_guard lock(index_.readers_mutex_);
        if (!index_.readers_.empty()) {
          connection_ = std::move(index_.readers_.back());
          index_.readers_.pop_back();
        }
      }
      if (!connection_) {
        connection_ = std::make_unique<Connection>(index_.path_, SQLITE_OPEN_READWRITE);
        configure(*connection_, index_.options_);
        connection_->exec("PRAGMA query_only=1");
      }
    }
    ~Reader() {
      connection_->reset_all();
      std::lock_guard lock(index_.readers_mutex_);
      if (index_.readers_.size() < MAX_IDLE_READERS)
        index_.readers_.push_back(std::move(connection_));
    }
    Connection& connection() { return *connection_; }

   private:
    SqliteIndex& index_;
    std::unique_ptr<Connection> connection_;
  };

  static std::vector<IndexedMachine> machines_of(Connection& c) {
    sqlite3_stmt* stmt =
        c.statement("SELECT name, uploaded_at, records, source FROM machines ORDER BY name");
    std::vector<IndexedMachine> out;
    while (c.row(stmt, "machines")) {
      out.push_back({column_text(stmt, 0), sqlite3_column_int64(stmt, 1),
                     static_cast<std::uint64_t>(sqlite3_column_int64(stmt, 2)),
                     column_text(stmt, 3)});
    }
    return out;
  }

  static std::vector<Count> counts(Connection& c, const char* sql,
                                   const std::vector<std::string>& machines) {
    sqlite3_stmt* stmt = c.statement(sql);
    bind_list(c, stmt, 1, machines);
    std::vector<Count> out;
    while (c.row(stmt, "facets")) {
      out.push_back(
          {column_text(stmt, 0), static_cast<std::uint64_t>(sqlite3_column_int64(stmt, 1))});
    }
    return out;
  }

  std::int64_t machine_id(const std::string& name) {
    sqlite3_stmt* find = writer_.statement("SELECT id FROM machines WHERE name = ?1");
    bind_text(writer_, find, 1, name);
    const std::int64_t id = writer_.row(find, "machine") ? sqlite3_column_int64(find, 0) : 0;
    sqlite3_reset(find);
    return id;
  }

  void clear_rows(std::int64_t id) {
    for (const char* sql :
         {"DELETE FROM fts WHERE rowid IN (SELECT id FROM rows WHERE machine = ?1)",
          "DELETE FROM rows WHERE machine = ?1", "DELETE FROM years WHERE machine = ?1",
          "DELETE FROM exts WHERE machine = ?1"}) {
      sqlite3_stmt* stmt = writer_.statement(sql);
      bind_int(writer_, stmt, 1, id);
      writer_.run(stmt, "clear");
    }
  }

  // The machine's id, its old rows gone and its line up to date.
  std::int64_t clear_or_add(const IndexedMachine& machine) {
    if (const std::int64_t id = machine_id(machine.name)) {
      clear_rows(id);
      sqlite3_stmt* update =
          writer_.statement("UPDATE machines SET uploaded_at = ?2, source = ?3 WHERE id = ?1");
      bind_int(writer_, update, 1, id);
      bind_int(writer_, update, 2, machine.uploaded_at);
      bind_text(writer_, update, 3, machine.source);
      writer_.run(update, "update machine");
      return id;
    }
    sqlite3_stmt* insert = writer_.statement(
        "INSERT INTO machines (name, uploaded_at, records, source) VALUES (?1, ?2, 0, ?3)");
    bind_text(writer_, insert, 1, machine.name);
    bind_int(writer_, insert, 2, machine.uploaded_at);
    bind_text(writer_, insert, 3, machine.source);
    writer_.run(insert, "add machine");
    return sqlite3_last_insert_rowid(writer_.db());
  }

  std::string path_;
  SqliteOptions options_;
  std::mutex write_mutex_;
  Connection writer_;
  std::mutex readers_mutex_;
  std::vector<std::unique_ptr<Connection>> readers_;
};

}  // namespace

SqliteOpening open_sqlite_index(const std::string& path, const SqliteOptions& options) {
  SqliteOpening out;
  if (!platform::exists(path)) {
    out.made_new = true;
    out.reason = "还没有索引数据库";
  } else if (std::string problem = check_existing(path, options); !problem.empty()) {
    out.made_new = true;
    out.reason = std::move(problem);
    remove_database(path);
  }
  out.index = std::make_unique<SqliteIndex>(path, options);
  return out;
}

}  // namespace netserver
