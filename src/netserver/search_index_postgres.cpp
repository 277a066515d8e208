// The index on PostgreSQL. Each row keeps the tokens of index_tokens.h in a text[] column under
// a GIN index, and its folded name and text for the checks the tokens cannot make alone (a run
// of ideographs as a substring). Every statement's text is fixed or made of placeholders only;
// every value travels as a parameter, or as COPY data.
#include "netserver/search_index_postgres.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "netserver/connection_pool.h"
#include "netserver/index_tokens.h"
#include "netserver/record_folder.h"
#include "platform/platform.h"

namespace netserver {
namespace {

constexpr const char* LAYOUT = "3";
constexpr std::size_t MAX_IDLE_READERS = 8;
// A word or code that starts with a Latin letter or a digit also stands in the token index by
// its first one to PREFIX_BYTES characters, marked: "^r", "^re", "^rep", "^repo" for "report".
// A prefix is then one lookup of its own marked start, then exact on the rows that lookup finds,
// however many different words go on from it (document numbers: thousands).
constexpr std::size_t PREFIX_BYTES = 4;
constexpr char PREFIX_MARK = '^';  // never in a token: tokens are letters, digits and joiners
// Other prefixes (one ideograph, words of other scripts) go to the server as the constant array
// of the tokens that start with them, which the planner weighs against the other indexes. Beyond
// this many the prefix is checked row by row: overlapping long arrays on each row is slower.
constexpr std::size_t MAX_PREFIX_TOKENS = 256;
constexpr const char* QUERY_CANCELED = "57014";

struct Result {
  PGresult* result = nullptr;
  explicit Result(PGresult* r) : result(r) {}
  Result(Result&& other) noexcept : result(other.result) { other.result = nullptr; }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() { PQclear(result); }
  int rows() const { return PQntuples(result); }
  std::string text(int row, int column) const {
    return std::string(PQgetvalue(result, row, column),
                       static_cast<std::size_t>(PQgetlength(result, row, column)));
  }
  std::int64_t number(int row, int column) const {
    return std::stoll(std::string(PQgetvalue(result, row, column)));
  }
};

// Parameters as libpq takes them: text values, or NULL.
class Params {
 public:
  Params& text(std::string value) {
    values_.push_back(std::move(value));
    nulls_.push_back(false);
    return *this;
  }
  Params& null() {
    values_.emplace_back();
    nulls_.push_back(true);
    return *this;
  }
  Params& number(std::int64_t value) { return text(std::to_string(value)); }
  Params& maybe(const std::optional<std::int64_t>& value) {
    return value ? number(*value) : null();
  }
  // An array literal of text elements, each quoted; an empty list is NULL (no filter).
  Params& list_or_null(const std::vector<std::string>& list) {
    return list.empty() ? null() : text(array_literal(list));
  }
  Params& list(const std::vector<std::string>& list) { return text(array_literal(list)); }
  int size() const { return static_cast<int>(values_.size()); }
  std::string next_placeholder() const { return "$" + std::to_string(values_.size() + 1); }

  std::vector<const char*> pointers() const {
    std::vector<const char*> out;
    for (std::size_t k = 0; k < values_.size(); ++k)
      out.push_back(nulls_[k] ? nullptr : values_[k].c_str());
    return out;
  }

  static std::string array_literal(const std::vector<std::string>& list) {
    std::string out = "{";
    for (const std::string& item : list) {
      if (out.size() > 1) out += ',';
      out += '"';
      for (const char c : item) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
    }
    return out + "}";
  }

 private:
  std::vector<std::string> values_;
  std::vector<bool> nulls_;
};

// Text as PostgreSQL's text takes it: valid UTF-8 without NUL characters.
std::string storable(std::string_view text) {
  std::string out = unicode::sanitize_utf8(text);
  std::string::size_type nul;
  while ((nul = out.find('\0')) != std::string::npos) out.replace(nul, 1, "\xEF\xBF\xBD");
  return out;
}

// One field of COPY's text format.
void append_copy_field(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

class Connection {
 public:
  explicit Connection(const PostgresOptions& options) {
    std::vector<const char*> keys = {"dbname", "client_encoding", "application_name"};
    std::vector<const char*> values = {options.connection.c_str(), "UTF8", "qingluan-server"};
    if (!options.password.empty()) {
      keys.push_back("password");
      values.push_back(options.password.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      const std::string message = conn_ ? PQerrorMessage(conn_) : "内存不足";
      PQfinish(conn_);
      conn_ = nullptr;
      throw std::runtime_error(
          "连不上 PostgreSQL 索引数据库：" + trimmed(message) +
          "。请检查设置文件 [index] 里的 connection 和 password，以及数据库是否在运行");
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { PQfinish(conn_); }

  PGconn* conn() const { return conn_; }
  bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }

  Result run(const std::string& sql, const Params& params = {}) {
    const std::vector<const char*> values = params.pointers();
    Result result(PQexecParams(conn_, sql.c_str(), params.size(), nullptr, values.data(), nullptr,
                               nullptr, 0));
    check(result, sql);
    return result;
  }

  // Statements that run often are prepared once per connection, named by their text's key.
  Result prepared(const char* name, const char* sql, const Params& params = {}) {
    if (!prepared_.count(name)) {
      Result made(PQprepare(conn_, name, sql, 0, nullptr));
      check(made, sql);
      prepared_[name] = true;
    }
    const std::vector<const char*> values = params.pointers();
    Result result(PQexecPrepared(conn_, name, params.size(), values.data(), nullptr, nullptr, 0));
    check(result, sql);
    return result;
  }

  // Several statements of fixed text, with no parameters.
  void script(const char* sql) {
    const Result result(PQexec(conn_, sql));
    check(result, sql);
  }

  void put_copy(std::string_view data) {
    if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1) fail("COPY");
  }

  // Ends a COPY; with `error`, abandons it.
  void end_copy(const char* error) {
    if (PQputCopyEnd(conn_, error) != 1) fail("COPY");
    bool failed = false;
    std::string message;
    while (PGresult* r = PQgetResult(conn_)) {
      if (PQresultStatus(r) != PGRES_COMMAND_OK) {
        failed = true;
        message = PQresultErrorMessage(r);
      }
      PQclear(r);
    }
    if (failed && !error) throw std::runtime_error("索引数据库出错（COPY）：" + trimmed(message));
  }

  void rollback() { PQclear(PQexec(conn_, "ROLLBACK")); }

 private:
  static std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  void check(const Result& result, std::string_view sql) {
    const ExecStatusType status = PQresultStatus(result.result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN) return;
    const char* state = PQresultErrorField(result.result, PG_DIAG_SQLSTATE);
    if (state && std::strcmp(state, QUERY_CANCELED) == 0) {
      throw QueryRejected("搜索用时太长，已停止；请换更具体的词再试");
    }
    throw std::runtime_error(
        "索引数据库出错（" + std::string(sql.substr(0, 60)) + "）：" +
        trimmed(result.result ? PQresultErrorMessage(result.result) : PQerrorMessage(conn_)));
  }

  [[noreturn]] void fail(std::string_view what) {
    throw std::runtime_error("索引数据库出错（" + std::string(what) + "）：" +
                             trimmed(PQerrorMessage(conn_)));
  }

  PGconn* conn_ = nullptr;
  std::map<std::string, bool> prepared_;
};

// The tables every site shares. Made under an advisory lock, since several servers may start at
// once against a new database.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE ql_meta(key text PRIMARY KEY, value text NOT NULL);
CREATE TABLE ql_machines(id bigserial PRIMARY KEY, site text NOT NULL, name text NOT NULL,
                         uploaded_at bigint NOT NULL, records bigint NOT NULL,
                         source text NOT NULL, UNIQUE (site, name));
CREATE TABLE ql_rows(machine bigint NOT NULL REFERENCES ql_machines ON DELETE CASCADE,
                     line bigint NOT NULL,
                     p text NOT NULL, n text NOT NULL, e text NOT NULL, t text NOT NULL,
                     s bigint NOT NULL, m bigint NOT NULL,
                     tokens text[] NOT NULL, name_tokens text[] NOT NULL,
                     folded_name text NOT NULL, folded_text text NOT NULL);
CREATE INDEX ql_rows_machine ON ql_rows(machine, line);
CREATE INDEX ql_rows_tokens ON ql_rows USING gin (tokens);
CREATE TABLE ql_tokens(token text COLLATE "C" PRIMARY KEY);
CREATE TABLE ql_years(machine bigint NOT NULL REFERENCES ql_machines ON DELETE CASCADE,
                      year text NOT NULL, count bigint NOT NULL);
CREATE TABLE ql_exts(machine bigint NOT NULL REFERENCES ql_machines ON DELETE CASCADE,
                     ext text NOT NULL, count bigint NOT NULL);
CREATE INDEX ql_years_machine ON ql_years(machine);
CREATE INDEX ql_exts_machine ON ql_exts(machine);
)sql";

constexpr const char* DROP_SCHEMA =
    "DROP TABLE IF EXISTS ql_years, ql_exts, ql_rows, ql_tokens, ql_machines, ql_meta CASCADE";

constexpr std::int64_t SCHEMA_LOCK = 0x71696e676c75616e;  // any fixed number shared by servers

void make_schema(Connection& c) {
  c.run("BEGIN");
  try {
    c.run("SELECT pg_advisory_xact_lock($1)", Params().number(SCHEMA_LOCK));
    const Result has = c.run("SELECT to_regclass('ql_meta') IS NOT NULL");
    bool make = has.text(0, 0) != "t";
    if (!make) {
      const Result layout = c.run("SELECT value FROM ql_meta WHERE key = 'layout'");
      if (layout.rows() == 0 || layout.text(0, 0) != LAYOUT) {
        c.run(DROP_SCHEMA);
        make = true;
      }
    }
    if (make) {
      c.script(SCHEMA);
      c.run("INSERT INTO ql_meta VALUES ('layout', $1)", Params().text(LAYOUT));
    }
    c.run("COMMIT");
  } catch (...) {
    c.rollback();
    throw;
  }
}

bool has_marked_prefix(std::string_view token) {
  const unsigned char c = static_cast<unsigned char>(token.front());
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

void append_array_item(std::string& out, std::string_view item, bool& first) {
  if (!first) out += ',';
  first = false;
  out += '"';
  for (const char c : item) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// The tokens of a text as array literal elements; with `marked`, each word's marked starts too.
void append_tokens(std::string& out, std::string_view text, bool marked, bool& first) {
  index_tokens::document_tokens(text, [&](std::string_view token, bool) {
    append_array_item(out, token, first);
    if (!marked || token.empty() || !has_marked_prefix(token)) return;
    for (std::size_t k = 1; k <= std::min(PREFIX_BYTES, token.size()); ++k) {
      append_array_item(out, std::string(1, PREFIX_MARK) + std::string(token.substr(0, k)), first);
    }
  });
}

// The year of `m` in local time, as the facets count it; empty outside years 1 to 9999.
std::string year_of(std::int64_t m) {
  constexpr std::int64_t FIRST = -62135596800, LAST = 253402300799;
  if (m < FIRST || m > LAST) return "";
  return platform::local_time_text(m).substr(0, 4);
}

std::string like_prefix(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out + '%';
}

class PostgresIndex final : public SearchIndex {
 public:
  explicit PostgresIndex(PostgresOptions options)
      : options_(std::move(options)), writer_(options_) {
    make_schema(writer_);
  }

  void replace_machine(const IndexedMachine& machine, const RecordSource& records) override {
    std::lock_guard lock(write_mutex_);
    Connection& c = writer_;
    c.run("BEGIN");
    try {
      const std::string id =
          c.prepared("add_machine",
                     "INSERT INTO ql_machines (site, name, uploaded_at, records, source) "
                     "VALUES ($1, $2, $3, 0, $4) ON CONFLICT (site, name) DO UPDATE SET "
                     "uploaded_at = EXCLUDED.uploaded_at, source = EXCLUDED.source RETURNING id",
                     Params()
                         .text(options_.site)
                         .text(storable(machine.name))
                         .number(machine.uploaded_at)
                         .text(machine.source))
              .text(0, 0);
      for (const char* sql :
           {"DELETE FROM ql_rows WHERE machine = $1", "DELETE FROM ql_years WHERE machine = $1",
            "DELETE FROM ql_exts WHERE machine = $1"}) {
        c.run(sql, Params().text(id));
      }
      c.run(
          "COPY ql_rows (machine, line, p, n, e, t, s, m, tokens, name_tokens, folded_name, "
          "folded_text) FROM STDIN");
      std::uint64_t count = 0;
      std::map<std::string, std::int64_t> years, exts;
      try {
        std::string buffer;
        records([&](const IndexRecord& r) {
          append_row(buffer, id, ++count, r);
          if (const std::string year = year_of(r.m); !year.empty()) ++years[year];
          ++exts[storable(r.e)];
          if (buffer.size() > (1 << 20)) {
            c.put_copy(buffer);
            buffer.clear();
          }
        });
        if (!buffer.empty()) c.put_copy(buffer);
      } catch (...) {
        c.end_copy("the records could not be read");
        throw;
      }
      c.end_copy(nullptr);
      // New tokens for the prefix lookups, in order, so that two servers adding the same ones
      // at once wait for each other instead of deadlocking. Tokens no longer used stay: a
      // lookup that finds one merely finds no row through it.
      c.run(
          "INSERT INTO ql_tokens SELECT DISTINCT x FROM ql_rows, unnest(tokens) x "
          "WHERE machine = $1 AND left(x, 1) <> $2 ORDER BY 1 ON CONFLICT DO NOTHING",
          Params().text(id).text(std::string(1, PREFIX_MARK)));
      // The facets are counted once here, so that showing them never scans every row.
      c.run("INSERT INTO ql_years SELECT $1, * FROM unnest($2::text[], $3::bigint[])",
            counts_params(id, years));
      c.run("INSERT INTO ql_exts SELECT $1, * FROM unnest($2::text[], $3::bigint[])",
            counts_params(id, exts));
      c.run("UPDATE ql_machines SET records = $2 WHERE id = $1",
            Params().text(id).number(static_cast<std::int64_t>(count)));
      c.run("COMMIT");
    } catch (...) {
      c.rollback();
      throw;
    }
  }

  void remove_machine(const std::string& name) override {
    std::lock_guard lock(write_mutex_);
    writer_.run("DELETE FROM ql_machines WHERE site = $1 AND name = $2",
                Params().text(options_.site).text(storable(name)));
  }

  std::vector<IndexedMachine> machines() override {
    Reader reader(readers_);
    const Result r = reader.connection().prepared(
        "own_machines",
        "SELECT name, uploaded_at, records, source FROM ql_machines WHERE site = $1 "
        "ORDER BY name COLLATE \"C\"",
        Params().text(options_.site));
    return machines_of(r);
  }

  Candidates candidates(const CandidateQuery& query) override {
    check_query(query, options_.bounds);
    const std::size_t limit = query.max_rows == 0
                                  ? options_.bounds.max_rows
                                  : std::min(query.max_rows, options_.bounds.max_rows);
    Reader reader(readers_);
    Connection& c = reader.connection();
    Candidates out;
    read_transaction(c, [&] {
      Params params;
      site_param(params);
      std::string sql =
          "SELECT " + machine_name_sql() +
          ", r.p, r.n, r.e, r.t, r.s, r.m FROM ql_rows r JOIN ql_machines mc ON mc.id = "
          "r.machine WHERE ($1::text IS NULL OR mc.site = $1)";
      params.list_or_null(query.machines);
      sql += " AND ($2::text[] IS NULL OR " + machine_name_sql() + " = ANY ($2::text[]))";
      params.list_or_null(query.exts);
      sql += " AND ($3::text[] IS NULL OR r.e = ANY ($3::text[]))";
      params.maybe(query.modified_from);
      sql += " AND ($4::bigint IS NULL OR r.m >= $4)";
      params.maybe(query.modified_before);
      sql += " AND ($5::bigint IS NULL OR r.m < $5)";
      if (const std::string positive = positive_condition(c, query, params); !positive.empty()) {
        sql += " AND (" + positive + ")";
      }
      sql += exclusions(query, params, out.unapplied_exclusions);
      sql += " ORDER BY r.machine, r.line LIMIT " + params.next_placeholder() + "::bigint";
      params.number(static_cast<std::int64_t>(limit) + 1);
      const Result r = c.run(sql, params);
      for (int k = 0; k < r.rows(); ++k) {
        if (out.rows.size() == limit) {
          out.truncated = true;
          break;
        }
        CandidateRow& row = out.rows.emplace_back();
        row.machine = r.text(k, 0);
        row.record = {r.text(k, 1), r.text(k, 2),   r.text(k, 3),
                      r.text(k, 4), r.number(k, 5), r.number(k, 6)};
      }
    });
    return out;
  }

  Facets facets(const std::vector<std::string>& machines) override {
    Reader reader(readers_);
    Connection& c = reader.connection();
    Facets out;
    read_transaction(c, [&] {
      Params site;
      site_param(site);
      out.machines =
          machines_of(c.run("SELECT " + machine_name_sql() +
                                ", uploaded_at, records, source FROM ql_machines mc WHERE "
                                "$1::text IS NULL OR mc.site = $1 ORDER BY " +
                                machine_name_sql() + " COLLATE \"C\"",
                            site));
      const std::string where =
          " WHERE ($1::text IS NULL OR mc.site = $1) AND ($2::text[] IS "
          "NULL OR " +
          machine_name_sql() + " = ANY ($2::text[]))";
      Params params;
      site_param(params).list_or_null(machines);
      out.years =
          counts(c.run("SELECT y.year, sum(y.count) FROM ql_years y JOIN ql_machines mc "
                       "ON mc.id = y.machine" +
                           where + " GROUP BY y.year ORDER BY y.year DESC",
                       params));
      out.exts =
          counts(c.run("SELECT x.ext, sum(x.count) AS c FROM ql_exts x JOIN ql_machines "
                       "mc ON mc.id = x.machine" +
                           where + " GROUP BY x.ext ORDER BY c DESC, x.ext COLLATE \"C\"",
                       params));
    });
    return out;
  }

 private:
  // The site a search is kept to, or NULL for every site.
  Params& site_param(Params& params) const {
    return options_.all_sites ? params.null() : params.text(options_.site);
  }

  using Reader = ConnectionPool<Connection>::Lease;

  // One snapshot for every statement of a call, cut off after the search time-out.
  template <typename Body>
  void read_transaction(Connection& c, Body body) {
    c.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    try {
      c.run("SELECT set_config('statement_timeout', $1, true)",
            Params().number(options_.search_timeout_ms));
      body();
      c.run("COMMIT");
    } catch (...) {
      c.rollback();
      throw;
    }
  }

  // How rows and facets name a machine: by its name, or by "site/name" across sites.
  std::string machine_name_sql() const {
    return options_.all_sites ? "(mc.site || '/' || mc.name)" : "mc.name";
  }

  static std::vector<IndexedMachine> machines_of(const Result& r) {
    std::vector<IndexedMachine> out;
    for (int k = 0; k < r.rows(); ++k) {
      out.push_back(
          {r.text(k, 0), r.number(k, 1), static_cast<std::uint64_t>(r.number(k, 2)), r.text(k, 3)});
    }
    return out;
  }

  static std::vector<Count> counts(const Result& r) {
    std::vector<Count> out;
    for (int k = 0; k < r.rows(); ++k) {
      out.push_back({r.text(k, 0), static_cast<std::uint64_t>(r.number(k, 1))});
    }
    return out;
  }

  static Params counts_params(const std::string& id, const std::map<std::string, std::int64_t>& m) {
    std::vector<std::string> keys, values;
    for (const auto& [key, count] : m) {
      keys.push_back(key);
      values.push_back(std::to_string(count));
    }
    Params params;
    params.text(id).list(keys).list(values);
    return params;
  }

  // `line`: the record's place among its machine's records, which candidates come back in.
  static void append_row(std::string& out, const std::string& id, std::uint64_t line,
                         const IndexRecord& r) {
    const std::string p = storable(r.p), n = storable(r.n), e = storable(r.e), t = storable(r.t);
    const std::string_view folder = folder_of(p, n);
    out += id + '\t' + std::to_string(line);
    for (const std::string* field : {&p, &n, &e, &t}) {
      out += '\t';
      append_copy_field(out, *field);
    }
    out += '\t' + std::to_string(r.s) + '\t' + std::to_string(r.m) + '\t';
    std::string name_tokens = "{", all_tokens = "{";
    bool first_name = true, first = true;
    append_tokens(name_tokens, n, false, first_name);
    append_tokens(name_tokens, folder, false, first_name);
    for (const std::string_view text : {std::string_view(n), folder, std::string_view(t)}) {
      append_tokens(all_tokens, text, true, first);
    }
    append_copy_field(out, all_tokens + "}");
    out += '\t';
    append_copy_field(out, name_tokens + "}");
    out += '\t';
    // A line break parts the name from the folder: no run of ideographs holds one.
    append_copy_field(out, index_tokens::fold(n) + "\n" + index_tokens::fold(folder));
    out += '\t';
    append_copy_field(out, index_tokens::fold(t));
    out += '\n';
  }

  // The condition that a row holds one segment of a term, or "" for a row that always does.
  std::string segment_condition(Connection& c, const index_tokens::Segment& segment,
                                Params& params) {
    const bool prefix = segment.kind == index_tokens::Kind::word || segment.tokens.size() == 1;
    if (!prefix) {
      // The pairs narrow the rows down through the index; the substring makes it exact, since
      // pairs can be held in another order or apart.
      const std::string pairs = params.next_placeholder();
      params.list(segment.tokens);
      const std::string text = params.next_placeholder() + "::text";
      params.text(segment.text);
      return "(r.tokens @> " + pairs + "::text[] AND (strpos(r.folded_name, " + text +
             ") > 0 OR strpos(r.folded_text, " + text + ") > 0))";
    }
    const std::string pattern = like_prefix(segment.tokens.front());
    if (has_marked_prefix(segment.tokens.front())) {
      const std::string& word = segment.tokens.front();
      const std::string start = params.next_placeholder();
      params.list({std::string(1, PREFIX_MARK) + word.substr(0, PREFIX_BYTES)});
      if (word.size() <= PREFIX_BYTES) return "r.tokens @> " + start + "::text[]";
      const std::string like = params.next_placeholder();
      params.text(pattern);
      return "(r.tokens @> " + start + "::text[] AND EXISTS (SELECT 1 FROM unnest(r.tokens) x " +
             "WHERE x LIKE " + like + "::text))";
    }
    const Result found =
        c.prepared("prefix_tokens", "SELECT token FROM ql_tokens WHERE token LIKE $1 LIMIT $2",
                   Params().text(pattern).number(static_cast<std::int64_t>(MAX_PREFIX_TOKENS) + 1));
    const std::string placeholder = params.next_placeholder();
    if (static_cast<std::size_t>(found.rows()) > MAX_PREFIX_TOKENS) {
      params.text(pattern);
      return "EXISTS (SELECT 1 FROM unnest(r.tokens) x WHERE x LIKE " + placeholder + "::text)";
    }
    std::vector<std::string> tokens;
    for (int k = 0; k < found.rows(); ++k) tokens.push_back(found.text(k, 0));
    params.list(tokens);
    return "r.tokens && " + placeholder + "::text[]";
  }

  // Every group (or any group) as a condition; "" when the groups cannot narrow the rows down.
  std::string positive_condition(Connection& c, const CandidateQuery& query, Params& params) {
    // A group left out takes back its parameters: the server cannot type one that is unused.
    const Params before_all = params;
    std::string out;
    for (const auto& group : query.groups) {
      const Params before_group = params;
      std::string alternatives;
      bool all_indexable = true;
      for (const std::string& term : group) {
        std::string term_sql;
        for (const auto& segment : index_tokens::term_segments(term)) {
          term_sql += (term_sql.empty() ? "" : " AND ") + segment_condition(c, segment, params);
        }
        if (term_sql.empty()) {
          all_indexable = false;
          continue;
        }
        alternatives += (alternatives.empty() ? "(" : " OR (") + term_sql + ")";
      }
      // One synonym that cannot be looked up may be the one a row holds: such a group, like a
      // group of nothing indexable, cannot narrow the rows down.
      if (!all_indexable || alternatives.empty()) {
        if (query.any_group) {
          params = before_all;
          return "";
        }
        params = before_group;
        continue;
      }
      if (!out.empty()) out += query.any_group ? " OR " : " AND ";
      out += "(" + alternatives + ")";
    }
    return out;
  }

  // The exclusions that are exact here: one run of ideographs held in the name or the folder,
  // or one whole word or code among their tokens.
  static std::string exclusions(const CandidateQuery& query, Params& params,
                                std::vector<std::string>& unapplied) {
    std::string out;
    for (const std::string& term : query.excluded) {
      const auto segments = index_tokens::term_segments(term);
      if (segments.size() != 1) {
        unapplied.push_back(term);
        continue;
      }
      const std::string placeholder = params.next_placeholder() + "::text";
      params.text(segments.front().kind == index_tokens::Kind::cjk
                      ? segments.front().text
                      : segments.front().tokens.front());
      out += segments.front().kind == index_tokens::Kind::cjk
                 ? " AND strpos(r.folded_name, " + placeholder + ") = 0"
                 : " AND NOT (" + placeholder + " = ANY (r.name_tokens))";
    }
    return out;
  }

  PostgresOptions options_;
  std::mutex write_mutex_;
  Connection writer_;
  // A lost connection is not kept.
  ConnectionPool<Connection> readers_{MAX_IDLE_READERS,
                                      [this] { return std::make_unique<Connection>(options_); },
                                      [](Connection& c) { return !c.broken(); }};
};

}  // namespace

std::unique_ptr<SearchIndex> open_postgres_index(const PostgresOptions& options) {
  return std::make_unique<PostgresIndex>(options);
}

}  // namespace netserver
