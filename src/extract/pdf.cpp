#include "extract/pdf.h"

#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "extract/pdf_content.h"
#include "extract/pdf_crypt.h"
#include "extract/pdf_file.h"
#include "extract/pdf_fonts.h"
#include "extract/pdf_pages.h"
#include "extract/snippet.h"

namespace extract {
namespace {

using namespace extract::pdf;

std::string string_entry(const Dict& dict, std::string_view key, const Resolver& file) {
  const Object* value = dict.get(key);
  if (!value) return {};
  const Object resolved = file.resolve(*value);
  const std::string* text = resolved.string();
  return text ? *text : std::string();
}

std::string name_entry(const Dict& dict, std::string_view key, const Resolver& file) {
  const Object* value = dict.get(key);
  if (!value) return {};
  const Object resolved = file.resolve(*value);
  const std::string* text = resolved.name();
  return text ? *text : std::string();
}

std::int64_t integer_entry(const Dict& dict, std::string_view key, const Resolver& file,
                           std::int64_t fallback) {
  const Object* value = dict.get(key);
  if (!value) return fallback;
  return file.resolve(*value).integer().value_or(fallback);
}

// The method of the crypt filter that /StrF or /StmF names: "Identity" names no filter of /CF.
std::string crypt_filter_method(const Dict& encrypt, std::string_view key, const Resolver& file) {
  const std::string filter = name_entry(encrypt, key, file);
  if (filter.empty() || filter == "Identity") return filter;
  const Object* filters = encrypt.get("CF");
  if (!filters) return {};
  const Object resolved = file.resolve(*filters);
  const Dict* by_name = resolved.dict();
  const Object* entry = by_name ? by_name->get(filter) : nullptr;
  if (!entry) return {};
  const Object filter_dict = file.resolve(*entry);
  return filter_dict.dict() ? name_entry(*filter_dict.dict(), "CFM", file) : std::string();
}

EncryptionParams encryption_params(const Dict& encrypt, const Dict& trailer, const File& file) {
  EncryptionParams params;
  params.filter = name_entry(encrypt, "Filter", file);
  params.version = static_cast<int>(integer_entry(encrypt, "V", file, 0));
  params.revision = static_cast<int>(integer_entry(encrypt, "R", file, 0));
  params.length_bits = static_cast<int>(integer_entry(encrypt, "Length", file, 0));
  params.owner = string_entry(encrypt, "O", file);
  params.user = string_entry(encrypt, "U", file);
  params.owner_key = string_entry(encrypt, "OE", file);
  params.user_key = string_entry(encrypt, "UE", file);
  params.perms = string_entry(encrypt, "Perms", file);
  params.permissions = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(integer_entry(encrypt, "P", file, 0)));
  if (const Object* metadata = encrypt.get("EncryptMetadata")) {
    const Object resolved = file.resolve(*metadata);
    if (const bool* flag = std::get_if<bool>(&resolved.value)) params.encrypt_metadata = *flag;
  }
  params.string_method = crypt_filter_method(encrypt, "StrF", file);
  params.stream_method = crypt_filter_method(encrypt, "StmF", file);
  if (const Object* id = trailer.get("ID")) {
    const Object resolved = file.resolve(*id);
    if (const Array* parts = resolved.array(); parts && !parts->empty()) {
      if (const std::string* first = (*parts)[0].string()) params.file_id = *first;
    }
  }
  return params;
}

// Makes an encrypted file readable when the empty password opens it. false when it needs one.
bool open_encryption(File& file) {
  const Dict trailer = file.trailer();
  const Object* encrypt_entry = trailer.get("Encrypt");
  if (!encrypt_entry) return true;
  const Object encrypt = file.resolve(*encrypt_entry);
  const Dict* encrypt_dict = encrypt.dict();
  if (!encrypt_dict) return false;
  const std::optional<FileKey> key =
      open_with_empty_password(encryption_params(*encrypt_dict, trailer, file));
  if (!key) return false;
  file.set_decryptor([key = *key](std::string_view data, Ref owner, bool is_stream) {
    return decrypt(key.key, is_stream ? key.streams : key.strings, owner.num, owner.gen, data);
  });
  return true;
}

// Fonts by the object that holds them: pages share their fonts, and a font's maps are read once.
class FontCache {
 public:
  explicit FontCache(const File& file) : file_(file) {}

  const Font* font(const Object& entry) {
    if (const Ref* ref = entry.ref()) {
      const std::pair<std::uint32_t, std::uint16_t> key{ref->num, ref->gen};
      auto it = by_ref_.find(key);
      if (it == by_ref_.end()) it = by_ref_.emplace(key, load(entry)).first;
      return it->second.get();
    }
    direct_.push_back(load(entry));
    return direct_.back().get();
  }

 private:
  std::unique_ptr<Font> load(const Object& entry) {
    const Object resolved = file_.resolve(entry);
    const Dict* dict = resolved.dict();
    return dict ? load_font(*dict, file_) : nullptr;
  }

  const File& file_;
  std::map<std::pair<std::uint32_t, std::uint16_t>, std::unique_ptr<Font>> by_ref_;
  std::deque<std::unique_ptr<Font>> direct_;
};

// The fonts and forms that one resource dictionary names, for a page or a form it draws.
class Resources final : public ContentResources {
 public:
  Resources(const File& file, FontCache& fonts, Dict dict)
      : file_(file), fonts_(fonts), dict_(std::move(dict)) {}

  const Font* font(std::string_view name) override {
    const Object* entry = named(dict_, "Font", name);
    return entry ? fonts_.font(*entry) : nullptr;
  }

  std::optional<Form> form(std::string_view name) override {
    const Object* entry = named(dict_, "XObject", name);
    if (!entry) return std::nullopt;
    const Object object = file_.resolve(*entry);
    const Stream* stream = object.stream();
    if (!stream || name_entry(stream->dict, "Subtype", file_) != "Form") return std::nullopt;
    std::optional<std::string> content = file_.stream_data(object);
    if (!content) return std::nullopt;
    Form form;
    form.content = std::move(*content);
    if (const Object* matrix = stream->dict.get("Matrix")) {
      const Object resolved = file_.resolve(*matrix);
      const Array* values = resolved.array();
      if (values && values->size() == 6) {
        for (std::size_t i = 0; i < 6; ++i) form.matrix[i] = (*values)[i].number().value_or(0);
      }
    }
    if (const Object* own = stream->dict.get("Resources")) {
      const Object resolved = file_.resolve(*own);
      if (const Dict* dict = resolved.dict()) {
        children_.push_back(std::make_unique<Resources>(file_, fonts_, *dict));
        form.resources = children_.back().get();
      }
    }
    return form;
  }

 private:
  // /Category /Name of the resources: what the content calls `name`.
  const Object* named(const Dict& resources, std::string_view category, std::string_view name) {
    const Object* group = resources.get(category);
    if (!group) return nullptr;
    const auto [it, added] = groups_.try_emplace(std::string(category));
    if (added) it->second = file_.resolve(*group);
    const Dict* dict = it->second.dict();
    return dict ? dict->get(name) : nullptr;
  }

  const File& file_;
  FontCache& fonts_;
  Dict dict_;
  std::map<std::string, Object> groups_;  // /Font and /XObject, resolved once
  std::deque<std::unique_ptr<Resources>> children_;
};

}  // namespace

std::optional<std::string> pdf_snippet(Document& document) {
  std::optional<File> file = File::open(document);
  if (!file || !open_encryption(*file)) return std::nullopt;
  FontCache fonts(*file);
  PageText text;
  for (const Page& page : first_pages(*file, PDF_MAX_PAGES)) {
    Resources resources(*file, fonts, page.resources);
    read_page_text(page_contents(*file, page), resources, TEXT_ENOUGH, text);
    if (text.chars >= TEXT_ENOUGH) break;
  }
  return finish_snippet(text.text);
}

}  // namespace extract
