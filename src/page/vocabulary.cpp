/*
 * Holds two fixed word tables, each built on the first call of its function and returned by
 * reference for the rest of the run, so callers share one copy and must not expect to change it.
 */
#include "page/vocabulary.h"

#include <algorithm>

namespace offline {

const std::vector<std::vector<std::string>>& synonym_groups() {
  // Groups overlap: "研修" stands in the first group and again beside "培训", so a lookup that stops
  // at the first match misses words.
  static const std::vector<std::vector<std::string>> GROUPS = {
      {"学时", "学分", "继教", "继续教育", "研修"},
      {"科创", "科技", "创新", "创客", "机器人", "实验"},
      {"档案", "归档", "卷宗", "案卷"},
      {"成教", "成人教育", "成人", "自考", "函授"},
      {"科研", "课题", "教研", "论文", "结题", "开题"},
      {"族谱", "家谱", "宗谱", "谱牒", "世系", "宗祠"},
      {"师德", "师风", "师德考核"},
      {"培训", "研修", "集训", "讲座"},
      {"方案", "计划", "规划", "实施方案", "工作方案"},
      {"总结", "汇报", "小结", "情况汇报"},
      {"通知", "公告", "告示", "通告"},
      {"考核", "考评", "评比", "评定"},
      {"注册", "定期注册", "教师资格注册"},
      {"投资", "理财", "基金", "股票", "估值"},
      {"名单", "名册", "花名册", "表格"},
      {"合同", "协议", "协议书"},
      {"预算", "决算", "财务"},
      {"照片", "图片", "截图"},
  };
  return GROUPS;
}

const std::vector<std::string>& stop_words() {
  // A set in meaning; sorted once so that every payload lists it the same way.
  static const std::vector<std::string> WORDS = [] {
    std::vector<std::string> words = {
        "的", "了", "是", "在", "和", "与", "或", "及", "等", "等等", "有", "有关", "关于",
        "涉及", "对", "为", "把", "被", "给", "从", "到", "于", "找", "找找", "搜", "查",
        "帮我", "请", "想要", "需要", "要", "能不能", "可以", "怎么", "哪", "哪个", "哪里",
        "什么", "一下", "一个", "一些", "一份", "这个", "这些", "这份", "那个", "那些", "那份",
        "里面", "当中", "之前", "以前", "当时", "记得", "好像", "大概", "印象", "文件", "文档",
        "资料", "东西", "电脑", "台",
    };
    // Strings compare as unsigned bytes, which for UTF-8 gives code-point order; a prefix comes
    // first, so "等" precedes "等等". Duplicates would stay.
    std::sort(words.begin(), words.end());
    return words;
  }();
  return WORDS;
}

}  // namespace offline
