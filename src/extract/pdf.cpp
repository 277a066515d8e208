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

using ObjectKey = std::pair<std::uint32_t, std::uint16_t>;

// A font, loaded when the budget allows it: each load takes an object, and the tables the font
// keeps are paid from the allocations. nullptr when the entry is no font dictionary or the budget
// refuses it.
std::unique_ptr<Font> load_within_budget(const Object& entry, const File& file, Budget& budget) {
  if (!take(budget.objects, 1)) return nullptr;
  const Object resolved = file.resolve(entry);
  const Dict* dict = resolved.dict();
  if (!dict) return nullptr;
  std::unique_ptr<Font> font = load_font(*dict, file);
  return take(budget.allocated, font->footprint()) ? std::move(font) : nullptr;
}

class Resources;

// A form as loaded when first named, with the resources it brings along.
struct LoadedForm {
  ContentResources::Form form;
  std::unique_ptr<Resources> own_resources;
};

// What the pages of one document share: fonts and forms by the object that holds them, each
// loaded once and kept for the document.
struct Loaded {
  const File& file;
  Budget& budget;
  std::map<ObjectKey, std::unique_ptr<Font>> fonts;
  std::map<ObjectKey, std::unique_ptr<LoadedForm>> forms;
};

// The fonts and forms that one resource dictionary names, for a page or a form it draws. Each
// name is looked up once: a content that selects a font or draws a form at every operator costs
// a lookup, never a load or a copy.
class Resources final : public ContentResources {
 public:
  Resources(Loaded& loaded, Dict dict) : loaded_(loaded), dict_(std::move(dict)) {}

  const Font* font(std::string_view name) override {
    const auto found = fonts_.find(name);
    if (found != fonts_.end()) return found->second;
    // Names the dictionary lacks are not remembered: the content may make up any number.
    const Object* entry = named("Font", name);
    if (!entry) return nullptr;
    const Font* font = nullptr;
    if (const Ref* ref = entry->ref()) {
      auto it = loaded_.fonts.find({ref->num, ref->gen});
      if (it == loaded_.fonts.end()) {
        it = loaded_.fonts
                 .emplace(ObjectKey{ref->num, ref->gen},
                          load_within_budget(*entry, loaded_.file, loaded_.budget))
                 .first;
      }
      font = it->second.get();
    } else if (std::unique_ptr<Font> inline_font =
                   load_within_budget(*entry, loaded_.file, loaded_.budget)) {
      // A font written inline belongs to this dictionary: its name is its identity.
      font = inline_fonts_.emplace_back(std::move(inline_font)).get();
    }
    fonts_.emplace(std::string(name), font);
    return font;
  }

  const Form* form(std::string_view name) override {
    const auto found = forms_.find(name);
    if (found != forms_.end()) return found->second;
    const Object* entry = named("XObject", name);
    if (!entry) return nullptr;
    const Form* form = nullptr;
    // A form is a stream, and streams are objects of their own: one written inline is damage.
    if (const Ref* ref = entry->ref()) {
      auto it = loaded_.forms.find({ref->num, ref->gen});
      if (it == loaded_.forms.end()) {
        it = loaded_.forms.emplace(ObjectKey{ref->num, ref->gen}, load_form(*entry)).first;
      }
      if (it->second) form = &it->second->form;
    }
    forms_.emplace(std::string(name), form);
    return form;
  }

 private:
  std::unique_ptr<LoadedForm> load_form(const Object& entry) {
    if (!take(loaded_.budget.objects, 1)) return nullptr;
    const Object object = loaded_.file.resolve(entry);
    const Stream* stream = object.stream();
    if (!stream || name_entry(stream->dict, "Subtype", loaded_.file) != "Form") return nullptr;
    std::optional<std::string> content = loaded_.file.stream_data(object);
    if (!content) return nullptr;
    auto loaded = std::make_unique<LoadedForm>();
    loaded->form.content = std::move(*content);
    if (const Object* matrix = stream->dict.get("Matrix")) {
      const Object resolved = loaded_.file.resolve(*matrix);
      const Array* values = resolved.array();
      if (values && values->size() == 6) {
        for (std::size_t i = 0; i < 6; ++i) {
          loaded->form.matrix[i] = (*values)[i].number().value_or(0);
        }
      }
    }
    if (const Object* own = stream->dict.get("Resources")) {
      const Object resolved = loaded_.file.resolve(*own);
      if (const Dict* dict = resolved.dict()) {
        loaded->own_resources = std::make_unique<Resources>(loaded_, *dict);
        loaded->form.resources = loaded->own_resources.get();
      }
    }
    return loaded;
  }

  // /Category /Name of the resources: what the content calls `name`.
  const Object* named(std::string_view category, std::string_view name) {
    const Object* group = dict_.get(category);
    if (!group) return nullptr;
    const auto [it, added] = groups_.try_emplace(std::string(category));
    if (added) it->second = loaded_.file.resolve(*group);
    const Dict* dict = it->second.dict();
    return dict ? dict->get(name) : nullptr;
  }

  Loaded& loaded_;
  Dict dict_;
  std::map<std::string, Object> groups_;  // /Font and /XObject, resolved once
  std::map<std::string, const Font*, std::less<>> fonts_;  // by name; nullptr for none
  std::map<std::string, const Form*, std::less<>> forms_;
  std::deque<std::unique_ptr<Font>> inline_fonts_;
};

}  // namespace

std::optional<std::string> pdf_snippet(Document& document) {
  std::optional<File> file = File::open(document);
  if (!file) {
    document.note("PDF 的对象表读不出：不是 PDF，或文件已损坏");
    return std::nullopt;
  }
  if (!open_encryption(*file)) {
    document.note("PDF 设了打开密码，或用了读不了的加密方式");
    return std::nullopt;
  }
  Loaded loaded{*file, document.budget(), {}, {}};
  PageText text;
  for (const Page& page : first_pages(*file, PDF_MAX_PAGES)) {
    Resources resources(loaded, page.resources);
    read_page_text(page_contents(*file, page), resources, TEXT_ENOUGH, text, document.budget(),
                   page.media_box);
    if (text.chars >= TEXT_ENOUGH) break;
  }
  return finish_snippet(text.text);
}

}  // namespace extract
