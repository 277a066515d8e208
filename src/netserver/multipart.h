// multipart/form-data bodies (RFC 7578) as uploading clients send them: form fields, then file
// parts. The parts refer into the body; nothing is copied.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netserver {

struct FormPart {
  std::string name;
  std::optional<std::string> file_name;  // set for a file part
  std::string_view value;                // the part's bytes, inside the parsed body
};

struct FormLimits {
  std::size_t max_parts = 16;
  std::size_t max_field_bytes = 4096;  // a value of a part without a file name
  std::size_t max_header_bytes = 1024; // one header line of a part
};

enum class FormError { none, malformed, too_large };

struct Form {
  FormError error = FormError::none;
  std::string problem;  // what was wrong, for the reply's message
  std::vector<FormPart> parts;

  // The first part of that name.
  const FormPart* find(std::string_view name) const;
};

// The boundary parameter of a "multipart/form-data" content type; nothing for any other type.
std::optional<std::string> form_boundary(std::string_view content_type);

// Parses `body` with the boundary of `content_type`. A body that breaks the framing is
// `malformed`; one that passes a limit is `too_large`.
Form parse_form(std::string_view content_type, std::string_view body,
                const FormLimits& limits = {});

}  // namespace netserver
