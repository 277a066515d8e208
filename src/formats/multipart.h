// multipart/form-data bodies (RFC 7578) of the upload protocol: form fields, then file parts,
// written by the client and parsed by the server. Parsed parts refer into the body; nothing is
// copied.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace multipart {

struct FormField {
  std::string name;
  std::string value;  // UTF-8 text; numbers in plain decimal
};

struct FilePart {
  std::string name;
  std::string file_name;
  std::string_view bytes;  // must outlive the call only
};

// The body of `fields` then `files` between delimiters of `boundary`, which must not occur in
// any of them (a random one of 32 hex digits does not, in practice).
std::string write_form(std::string_view boundary, const std::vector<FormField>& fields,
                       const std::vector<FilePart>& files);
// "multipart/form-data; boundary=<boundary>"
std::string form_content_type(std::string_view boundary);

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

}  // namespace multipart
