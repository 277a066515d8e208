/*
 * Builds a multipart/form-data body from fields and files, and takes such a body apart again.
 * write_form and form_content_type need the same boundary, because parse_form takes it from the
 * content type and searches the body for it. Parsing moves one offset forward from delimiter to
 * delimiter and splits header values with parameter. Part values are views into the caller's body,
 * which must outlive the Form. The first error ends parsing and returns a Form without the parts
 * read so far.
 */
#include "formats/multipart.h"

namespace multipart {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// `name=value` parameters after the first ';' of a header value; a quoted value may hold ';'.
// Backslash escapes inside quotes are not undone: browsers and our client write none, and a
// Windows file name's backslashes must survive.
std::optional<std::string> parameter(std::string_view header_value, std::string_view wanted) {
  std::size_t at = header_value.find(';');
  while (at != std::string_view::npos && at < header_value.size()) {
    // `at` stands on a ';' at the start of each round, so this steps onto the parameter's name.
    ++at;
    const std::size_t eq = header_value.find('=', at);
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view name = trim(header_value.substr(at, eq - at));
    std::size_t value_at = eq + 1;
    while (value_at < header_value.size() && header_value[value_at] == ' ') ++value_at;
    std::string value;
    std::size_t next;
    if (value_at < header_value.size() && header_value[value_at] == '"') {
      const std::size_t close = header_value.find('"', value_at + 1);
      if (close == std::string_view::npos) return std::nullopt;
      value = std::string(header_value.substr(value_at + 1, close - value_at - 1));
      // The search for the next ';' starts at the closing quote, so in `form-data; name="a;b";
      // filename="c"` the one inside "a;b" does not split the value. An unclosed quote gives up on
      // the whole header value.
      next = header_value.find(';', close);
    } else {
      next = header_value.find(';', value_at);
      value = std::string(trim(header_value.substr(
          value_at, next == std::string_view::npos ? std::string_view::npos : next - value_at)));
    }
    // The first parameter of the wanted name wins; a later duplicate is not reached.
    if (iequal(name, wanted)) return value;
    at = next;
  }
  return std::nullopt;
}

Form failure(FormError error, std::string problem) {
  Form form;
  form.error = error;
  form.problem = std::move(problem);
  return form;
}

}  // namespace

// The pointer refers into `parts`, so it is valid only while that vector is unchanged.
const FormPart* Form::find(std::string_view name) const {
  for (const FormPart& part : parts) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

std::string write_form(std::string_view boundary, const std::vector<FormField>& fields,
                       const std::vector<FilePart>& files) {
  constexpr std::string_view CRLF = "\r\n";
  // An estimate that spares regrowing the string while large files are appended. With a boundary
  // of 32 characters the framing takes 81 bytes for a field, 134 for a file and 38 at the end,
  // within the 96, 160 and 64 allowed here.
  std::size_t size = 64;
  for (const FormField& field : fields) size += 96 + field.name.size() + field.value.size();
  for (const FilePart& file : files) {
    size += 160 + file.name.size() + file.file_name.size() + file.bytes.size();
  }
  std::string body;
  body.reserve(size);
  for (const FormField& field : fields) {
    body.append("--").append(boundary).append(CRLF);
    body.append("Content-Disposition: form-data; name=\"").append(field.name).append("\"");
    body.append(CRLF).append(CRLF);
    body.append(field.value).append(CRLF);
  }
  for (const FilePart& file : files) {
    body.append("--").append(boundary).append(CRLF);
    body.append("Content-Disposition: form-data; name=\"").append(file.name);
    body.append("\"; filename=\"").append(file.file_name).append("\"").append(CRLF);
    body.append("Content-Type: application/octet-stream").append(CRLF).append(CRLF);
    body.append(file.bytes).append(CRLF);
  }
  body.append("--").append(boundary).append("--").append(CRLF);
  return body;
}

std::string form_content_type(std::string_view boundary) {
  return "multipart/form-data; boundary=" + std::string(boundary);
}

std::optional<std::string> form_boundary(std::string_view content_type) {
  const std::size_t semi = content_type.find(';');
  // Without a ';' `semi` is npos and substr takes the whole text, so a bare type passes here and
  // is refused below for want of a boundary.
  if (!iequal(trim(content_type.substr(0, semi)), "multipart/form-data")) return std::nullopt;
  std::optional<std::string> boundary = parameter(content_type, "boundary");
  // RFC 2046: 1 to 70 characters.
  if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
  return boundary;
}

Form parse_form(std::string_view content_type, std::string_view body, const FormLimits& limits) {
  const std::optional<std::string> boundary = form_boundary(content_type);
  if (!boundary) return failure(FormError::malformed, "不是 multipart/form-data 表单");
  const std::string delimiter = "--" + *boundary;
  const std::string inner = "\r\n" + delimiter;

  // A preamble before the first delimiter is allowed and ignored.
  std::size_t at;
  // The first delimiter may open the body with no line break before it; every later one is
  // searched for as `inner`, which includes the CR LF.
  if (body.substr(0, delimiter.size()) == delimiter) {
    at = delimiter.size();
  } else {
    const std::size_t first = body.find(inner);
    if (first == std::string_view::npos) return failure(FormError::malformed, "表单没有分隔行");
    at = first + inner.size();
  }
  Form form;
  for (;;) {
    // After a delimiter: "--" ends the body, else (optional padding) CR LF starts a part.
    if (body.substr(at, 2) == "--") return form;
    while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
    if (body.substr(at, 2) != "\r\n") return failure(FormError::malformed, "表单分隔行后缺少换行");
    at += 2;
    // Checked only once another part has begun, so a form of exactly max_parts parts still passes
    // when the closing delimiter follows.
    if (form.parts.size() == limits.max_parts) return failure(FormError::too_large, "表单的部分太多");

    FormPart part;
    bool disposition = false;
    for (;;) {
      const std::size_t end = body.find("\r\n", at);
      if (end == std::string_view::npos) return failure(FormError::malformed, "表单部分的头不完整");
      // The length excludes the CR LF: with the default limit a line of 1024 bytes passes and one
      // of 1025 does not.
      if (end - at > limits.max_header_bytes) return failure(FormError::too_large, "表单部分的头太长");
      const std::string_view line = body.substr(at, end - at);
      at = end + 2;
      if (line.empty()) break;
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return failure(FormError::malformed, "表单部分的头有误");
      // Other headers, such as Content-Type, are passed over, though each still needs a colon and
      // must keep within the length limit.
      if (!iequal(trim(line.substr(0, colon)), "content-disposition")) continue;
      const std::string_view value = trim(line.substr(colon + 1));
      if (!iequal(trim(value.substr(0, value.find(';'))), "form-data")) {
        return failure(FormError::malformed, "表单部分不是 form-data");
      }
      const std::optional<std::string> name = parameter(value, "name");
      if (!name) return failure(FormError::malformed, "表单部分没有名字");
      part.name = *name;
      // An empty file name still counts as set, which makes this a file part and exempts it from
      // the field limit below.
      part.file_name = parameter(value, "filename");
      disposition = true;
    }
    if (!disposition) return failure(FormError::malformed, "表单部分缺少 Content-Disposition");

    // The CR LF before a delimiter belongs to the delimiter, not to the value. An empty value
    // therefore matches right at `at` and gives an empty view.
    const std::size_t end = body.find(inner, at);
    if (end == std::string_view::npos) return failure(FormError::malformed, "表单没有结束分隔行");
    part.value = body.substr(at, end - at);
    if (!part.file_name && part.value.size() > limits.max_field_bytes) {
      return failure(FormError::too_large, "表单字段 " + part.name + " 太长");
    }
    form.parts.push_back(std::move(part));
    // Leaves `at` just after the delimiter, where the loop expects it, and at most at the body's
    // end, so the substr calls there cannot throw.
    at = end + inner.size();
  }
}

}  // namespace multipart
