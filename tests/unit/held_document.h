// Documents over bytes in memory for the tests of readers that keep a reference to the document
// they opened: each stays alive for the whole test run, as long as the bytes it views.
#pragma once

#include <deque>
#include <string_view>

#include "extract/document.h"

inline extract::Document& held_document(std::string_view bytes) {
  static std::deque<extract::Document> documents;
  return documents.emplace_back(extract::Document::in_memory(bytes));
}
