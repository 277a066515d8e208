// A PDF file of one page, for the tests and the fuzzing of the page reader: its resources, its
// content and further objects given as text, the catalog, page tree and cross-reference table
// written around them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace one_page_pdf {

// A one-page file: the page's resources written inline, its content, and further objects from
// number 5 on, with a cross-reference table that matches.
inline std::string build(const std::string& resources, const std::string& content,
                         const std::vector<std::string>& more = {}) {
  std::vector<std::string> bodies = {
      "<</Type /Catalog /Pages 2 0 R>>", "<</Type /Pages /Kids [3 0 R] /Count 1>>",
      "<</Type /Page /Parent 2 0 R /Resources " + resources + " /Contents 4 0 R>>",
      "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream"};
  bodies.insert(bodies.end(), more.begin(), more.end());
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  return out + "trailer\n<</Size " + std::to_string(bodies.size() + 1) +
         " /Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace one_page_pdf
