// The parts of the index that do not depend on a database: the bounds, and the query language
// of the full-text match.
#include <string>

#include "base/unicode.h"
#include "netserver/index_tokens.h"
#include "netserver/search_index.h"

namespace netserver {
namespace {

// A quoted string of the match language: any character but the double quote, which doubles.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + '"';
}

// Words and codes may go on in the text; one character is where a pair or a run's end starts.
bool is_prefix(const index_tokens::Segment& segment) {
  return segment.kind == index_tokens::Kind::word || unicode::code_point_count(segment.text) == 1;
}

// A term as every segment found: ideograph runs as phrases of their pairs, words and codes as
// prefixes. Empty when nothing of it is indexable.
std::string term_expression(const std::string& term) {
  std::string out;
  for (const index_tokens::Segment& segment : index_tokens::term_segments(term)) {
    if (!out.empty()) out += " AND ";
    out += quoted(segment.text);
    if (is_prefix(segment)) out += " *";
  }
  return out;
}

}  // namespace

void check_query(const CandidateQuery& query, const QueryBounds& bounds) {
  if (query.groups.size() > bounds.max_groups) {
    throw QueryRejected("查询的词太多：最多 " + std::to_string(bounds.max_groups) + " 个");
  }
  if (query.excluded.size() > bounds.max_excluded) {
    throw QueryRejected("排除的词太多：最多 " + std::to_string(bounds.max_excluded) + " 个");
  }
  const auto check_term = [&](const std::string& term) {
    if (term.size() > bounds.max_term_bytes) {
      throw QueryRejected("查询的词太长：每个词最多 " + std::to_string(bounds.max_term_bytes / 3) +
                          " 个汉字");
    }
  };
  for (const auto& group : query.groups) {
    if (group.size() > bounds.max_terms_per_group) {
      throw QueryRejected("一个词的同义词太多：最多 " + std::to_string(bounds.max_terms_per_group) +
                          " 个");
    }
    for (const std::string& term : group) check_term(term);
  }
  for (const std::string& term : query.excluded) check_term(term);
}

MatchExpression match_expression(const CandidateQuery& query) {
  MatchExpression out;
  const char* join = query.any_group ? " OR " : " AND ";
  bool unconstrained = false;
  for (const auto& group : query.groups) {
    std::string alternatives;
    bool all_indexable = true;
    for (const std::string& term : group) {
      const std::string expression = term_expression(term);
      if (expression.empty()) {
        all_indexable = false;
        continue;
      }
      alternatives += (alternatives.empty() ? "(" : " OR (") + expression + ")";
    }
    // One synonym that cannot be looked up may be the one a row holds: such a group, like a
    // group of nothing indexable, cannot narrow the rows down.
    if (!all_indexable || alternatives.empty()) {
      unconstrained = unconstrained || query.any_group;
      continue;
    }
    if (!out.positive.empty()) out.positive += join;
    out.positive += "(" + alternatives + ")";
  }
  if (unconstrained) out.positive.clear();
  for (const std::string& term : query.excluded) {
    const auto segments = index_tokens::term_segments(term);
    // Exact only for one run: the phrase of an ideograph run's pairs, or a whole token.
    if (segments.size() != 1) {
      out.unapplied_exclusions.push_back(term);
      continue;
    }
    if (!out.excluded.empty()) out.excluded += " OR ";
    out.excluded += quoted(segments.front().text);
    // One character is found as a prefix in any case; a word only as itself is exact.
    if (segments.front().kind == index_tokens::Kind::cjk && is_prefix(segments.front())) {
      out.excluded += " *";
    }
  }
  if (!out.excluded.empty()) out.excluded = "{n f} : (" + out.excluded + ")";
  return out;
}

}  // namespace netserver
