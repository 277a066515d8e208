#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/unicode.h"
#include "netserver/index_tokens.h"

namespace {

using index_tokens::Kind;

// The tokens written out: one after another separated by spaces, "+" before a token that stands
// at the position of the one before it.
std::string shown(const std::vector<index_tokens::Token>& tokens) {
  std::string out;
  for (const auto& token : tokens) {
    if (!out.empty()) out += ' ';
    if (token.same_position) out += '+';
    out += token.text;
  }
  return out;
}

std::string joined(const std::vector<std::string>& tokens) {
  std::string out;
  for (const std::string& token : tokens) out += (out.empty() ? "" : " ") + token;
  return out;
}

TEST(IndexTokens, DocumentTokens) {
  struct Case {
    std::string text, tokens;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"教育", "教育 育"},
      {"教育局", "教育 育局 局"},
      {"局", "局"},
      // A document number: ideographs, a bracketed year, a number, an ideograph.
      {"青教〔2024〕13号", "青教 教 2024 13 号"},
      // A contract code: whole, and its letters and digits as parts.
      {"HT20240518001", "ht20240518001 +ht +20240518001"},
      {"合同HT-2024-0518", "合同 同 ht-2024-0518 +ht +2024 +0518"},
      // Full-width letters and digits fold to ASCII, then to lower case.
      {"ＡＢＣ１２３", "abc123 +abc +123"},
      {"Report 2024.docx", "report 2024.docx +2024 +docx"},
      {"a_b/c", "a_b/c +a +b +c"},
      // Joiners only between two letters or digits: leading, trailing and doubled ones separate.
      {"-x- y--z .w.", "x y z w"},
      {"3.14", "3.14 +3 +14"},
      // Kana and hangul as ideographs are.
      {"カタカナ", "カタ タカ カナ ナ"},
      {"한국어", "한국 국어 어"},
      // Half-width katakana fold to full-width.
      {"ｶﾅ", "カナ ナ"},
      // Compatibility ideographs and circled numbers fold; punctuation separates.
      {"\xef\xa4\x80", "豈"},
      {"第①条", "第 1 条"},
      {"①②", "12"},
      {"中文English混合", "中文 文 english 混合 合"},
      // Emoji and symbols separate, ideographs beyond the BMP are ideographs.
      {"报告😀总结", "报告 告 总结 结"},
      {"𠀀𠀁", "𠀀𠀁 𠀁"},
      {"a😀b", "a b"},
      // Invalid UTF-8 separates and is never part of a token.
      {"ab\xff"
       "cd",
       "ab cd"},
      {"教\xe6\x95育", "教 育"},
      {"\xc0\xaf"
       "x",
       "x"},
      // Accented Latin stays one word; Greek and Cyrillic are letters too.
      {"Café ΑΒΓ Москва", "café αβγ москва"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shown(index_tokens::document_tokens(c.text)), c.tokens);
  }
}

// A run of letters and digits longer than a token may be is cut, the rest read on as another.
TEST(IndexTokens, LongRunsAreCut) {
  const std::string run(300, 'a');
  const auto tokens = index_tokens::document_tokens(run);
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].text, std::string(index_tokens::MAX_TOKEN_BYTES, 'a'));
  EXPECT_EQ(tokens[2].text.size(), 300 - 2 * index_tokens::MAX_TOKEN_BYTES);
  // Cut between characters, never inside one, and never on a trailing joiner.
  const std::string wide = std::string(127, 'a') + "é" + "-b";
  for (const auto& token : index_tokens::document_tokens(wide)) {
    EXPECT_LE(token.text.size(), index_tokens::MAX_TOKEN_BYTES);
    EXPECT_NE(token.text.back(), '-');
    EXPECT_NE(static_cast<unsigned char>(token.text.back()), 0xc3);
  }
}

TEST(IndexTokens, TermSegments) {
  struct Case {
    std::string term;
    std::vector<index_tokens::Segment> segments;
  };
  const std::vector<Case> cases = {
      {"教育", {{Kind::cjk, "教育", {"教育"}}}},
      {"教育局", {{Kind::cjk, "教育局", {"教育", "育局"}}}},
      {"局", {{Kind::cjk, "局", {"局"}}}},
      {"HT2024", {{Kind::word, "ht2024", {"ht2024"}}}},
      {"13号", {{Kind::word, "13", {"13"}}, {Kind::cjk, "号", {"号"}}}},
      {"青教〔2024〕", {{Kind::cjk, "青教", {"青教"}}, {Kind::word, "2024", {"2024"}}}},
      {"ＰＤＦ", {{Kind::word, "pdf", {"pdf"}}}},
      {"😀", {}},
      {"\xff", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    EXPECT_EQ(index_tokens::term_segments(c.term), c.segments);
  }
}

// The phrase a term asks for is found among the tokens of every text that holds the term, at
// consecutive positions: the index relies on this to return every row that holds a term.
TEST(IndexTokens, TermsAreFoundInTextsThatHoldThem) {
  struct Case {
    std::string text, term;
  };
  const std::vector<Case> cases = {
      {"关于2024年教育局工作的通知", "教育局"},
      {"关于2024年教育局工作的通知", "育局工"},
      {"关于2024年教育局工作的通知", "2024"},
      {"青教〔2024〕13号", "13号"},
      {"青教〔2024〕13号", "青教"},
      {"HT20240518001 合同", "ht20240518001"},
      {"ＡＢＣ文件", "abc文件"},
      {"カタカナ", "タカ"},
      {"教育局工作", "育"},
      {"教育局工作", "作"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.term);
    // Positions of the document's tokens.
    std::vector<std::pair<std::string, int>> placed;
    int position = -1;
    for (const auto& token : index_tokens::document_tokens(c.text)) {
      if (!token.same_position) ++position;
      placed.emplace_back(token.text, position);
    }
    for (const auto& segment : index_tokens::term_segments(c.term)) {
      bool found = false;
      for (const auto& [first, at] : placed) {
        if (first.rfind(segment.tokens[0], 0) != 0) continue;
        // A pair must be found whole; one character (or a word) begins a token.
        const bool one_character = unicode::code_point_count(segment.text) == 1;
        if (segment.kind == Kind::cjk && !one_character && first != segment.tokens[0]) continue;
        bool rest = true;
        for (std::size_t k = 1; k < segment.tokens.size() && rest; ++k) {
          rest = false;
          for (const auto& [token, where] : placed) {
            rest = rest || (token == segment.tokens[k] && where == at + static_cast<int>(k));
          }
        }
        found = found || rest;
      }
      EXPECT_TRUE(found) << segment.text;
    }
  }
}

TEST(IndexTokens, QueryTokensAreTheSegmentsInOrder) {
  EXPECT_EQ(joined(index_tokens::query_tokens("教育局 HT-1 号")), "教育 育局 ht-1 号");
  EXPECT_EQ(index_tokens::fold("ＡＢ\xff"), "ab\xef\xbf\xbd");
}

}  // namespace
