/*
 * Hands out the bytes of page_template.inc, compiled in, as text without copying.
 */
#include "page/template.h"

#include <cstddef>

namespace offline {
namespace {
#include "page_template.inc"
}  // namespace

std::string_view page_template() {
  return {reinterpret_cast<const char*>(PAGE_TEMPLATE), PAGE_TEMPLATE_SIZE};
}

}  // namespace offline
