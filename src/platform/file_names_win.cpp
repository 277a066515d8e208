/*
 * Answers yes for the whole Windows build, without examining any folder or volume.
 */
#include "platform/file_names.h"

namespace platform {

bool file_names_ignore_case() { return true; }

}  // namespace platform
