/*
 * Builds the category table from the fixed defaults and the custom entries of the settings.
 * load_cats() works on a copy of the defaults and turns each custom text into keywords with
 * split_keywords(), so the shared built-in table stays unchanged.
 */
#include "page/categories.h"

#include <algorithm>

#include "base/unicode.h"

namespace offline {

const std::vector<Category>& default_cats() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<Category> CATS = {
      {"科创教育", {"科创", "科技", "创新", "实验", "机器人", "创客", "编程"}},
      {"学时学分", {"学时", "学分", "继教", "继续教育"}},
      {"档案工作", {"档案", "归档", "卷宗", "案卷", "立卷"}},
      {"成人教育", {"成教", "成人教育", "自考", "函授"}},
      {"教育科研", {"科研", "课题", "教研", "论文", "结题", "开题", "成果"}},
      {"禾氏宗族", {"禾氏", "族谱", "家谱", "宗谱", "世系", "宗祠", "桐公"}},
      {"师德师风", {"师德", "师风"}},
      {"教学教务", {"教案", "课件", "学案", "试卷", "成绩", "公开课", "示范课", "优质课", "听课",
                    "评课", "课程表", "课程", "教务", "学籍", "转学", "招生", "毕业", "开学", "期末",
                    "期中"}},
      {"公文报告", {"通知", "公告", "请示", "批复", "报告", "纪要", "会议", "发言", "讲话", "简报",
                    "信息稿", "新闻稿"}},
      {"方案计划", {"方案", "计划", "规划", "制度", "职责", "细则", "流程", "预案"}},
      {"考核人事", {"考核", "考评", "评比", "评定", "绩效", "评优", "职称", "聘任", "人事", "花名册",
                    "名单", "注册"}},
      {"财务资产", {"预算", "决算", "财务", "报销", "经费", "资产", "工资", "津贴", "审计"}},
      {"合同协议", {"合同", "协议", "责任书", "承诺书", "申请书", "证明", "证书", "授权"}},
      {"照片影像", {"照片", "合影", "留念", "影像", "相册", "视频"}},
      {"台账清单", {"台账", "清单", "明细", "统计", "汇总", "报表", "登记表"}},
  };
  return CATS;
}

std::vector<std::string> default_cat_names() {
  std::vector<std::string> names;
  for (const Category& cat : default_cats()) names.push_back(cat.name);
  return names;
}

namespace {

bool is_separator(char32_t c) {
  return c == U'|' || c == U'｜' || c == U',' || c == U'，' || c == U';' || c == U'；' ||
         unicode::is_space(c);
}

}  // namespace

std::vector<std::string> split_keywords(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  // Goes by code points because the full-width separators take several bytes in UTF-8.
  for (const char32_t c : unicode::to_u32(text)) {
    if (is_separator(c)) {
      if (!piece.empty()) out.push_back(std::move(piece));
      // A moved-from string has no specified content, so it is cleared before the next piece.
      piece.clear();
    } else {
      unicode::append_utf8(piece, c);
    }
  }
  // The last piece has no separator behind it: "a| b" yields "b" only here.
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

std::vector<Category> load_cats(const CustomCats& custom) {
  std::vector<Category> cats = default_cats();
  for (const auto& [name, text] : custom) {
    std::vector<std::string> keywords = split_keywords(text);
    // A blank text therefore cannot empty a built-in category, which keeps its default keywords.
    if (keywords.empty()) continue;
    const auto same = std::find_if(cats.begin(), cats.end(),
                                   [&wanted = name](const Category& c) { return c.name == wanted; });
    if (same != cats.end()) {
      // Replaces the whole list, defaults included. The search also finds custom names added
      // earlier, so the later of two equal names wins.
      same->keywords = std::move(keywords);
    } else {
      // Each new name goes before the previous ones: custom A then B gives B, A, then the
      // defaults.
      cats.insert(cats.begin(), Category{name, std::move(keywords)});
    }
  }
  return cats;
}

}  // namespace offline
