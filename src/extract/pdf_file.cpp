#include "extract/pdf_file.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace extract::pdf {
namespace {

// Cross-reference entries read over all sections; each takes at least a few bytes of the file,
// so only a hostile file comes near.
constexpr std::size_t MAX_XREF_ENTRIES = 1000000;
// Sections in the chain of incremental updates.
constexpr std::size_t MAX_XREF_SECTIONS = 1024;
// References followed in a row, and object reads nested within object reads (a stream's
// indirect /Length, an object stream's own object).
constexpr std::size_t MAX_RESOLVE_DEPTH = 16;
// "startxref" stands at the end; writers add at most a line or two after it.
constexpr std::size_t STARTXREF_TAIL = 1024;
// The shortest cross-reference table entry, "nnnnnnnnnn ggggg n" without its end of line.
constexpr std::size_t MIN_TABLE_ENTRY = 18;
// White space looked at between a stream's data, as /Length gives it, and "endstream".
constexpr std::size_t MAX_SPACE_BEFORE_ENDSTREAM = 16;
// The most that "N G obj" can take with the white space that header_at allows.
constexpr std::size_t HEADER_REACH = 128;
// A file read in pieces is parsed in windows: the first, and the largest that a parse that runs
// into a window's end grows to (objects and tables larger than that are damage or abuse). The
// same bound applies to the search for "endstream" after a stream whose /Length is wrong.
constexpr std::size_t FIRST_WINDOW = 16 * 1024;
constexpr std::size_t MAX_WINDOW = 2 * 1024 * 1024;

constexpr std::uint32_t MAX_NUMBER = std::numeric_limits<std::uint32_t>::max();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Entry {
  enum class Kind : std::uint8_t { free, in_file, in_stream };
  Kind kind = Kind::free;
  std::uint64_t where = 0;  // in_file: the byte offset; in_stream: the object stream's number
  std::uint32_t index = 0;  // in_stream: the position in the object stream
};

using Entries = std::vector<std::pair<std::uint32_t, Entry>>;

struct ObjectStream {
  std::string data;
  std::size_t first = 0;  // where the first object starts in `data`
  struct Member {
    std::uint32_t num = 0;
    std::size_t begin = 0;  // in `data`
    std::size_t end = 0;    // the next member's start: its parse stops there
  };
  std::vector<Member> members;
  std::unordered_map<std::uint32_t, std::size_t> by_number;  // the first member of each number
};

bool has_type(const Object& object, std::string_view type) {
  const Dict* dict = object.dict();
  const Object* value = dict ? dict->get("Type") : nullptr;
  return value && value->name() && *value->name() == type;
}

std::optional<std::uint64_t> non_negative(const Object* object) {
  if (object == nullptr) return std::nullopt;
  const std::optional<std::int64_t> value = object->integer();
  if (!value || *value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

std::vector<std::size_t> find_all(std::string_view bytes, std::string_view word) {
  std::vector<std::size_t> found;
  for (std::size_t at = bytes.find(word); at != std::string_view::npos;
       at = bytes.find(word, at + 1)) {
    found.push_back(at);
  }
  return found;
}

// Every position of `word` standing alone: no regular character on either side.
std::vector<std::size_t> find_words(std::string_view bytes, std::string_view word) {
  std::vector<std::size_t> found = find_all(bytes, word);
  std::erase_if(found, [&](std::size_t at) {
    const std::size_t after = at + word.size();
    return (at > 0 && is_regular(bytes[at - 1]) && is_regular(word.front())) ||
           (after < bytes.size() && is_regular(bytes[after]));
  });
  return found;
}

// Keys that `older` holds and `newer` lacks are added to `newer`.
void add_missing(Dict& newer, const Dict& older) {
  for (const auto& [key, value] : older.entries) {
    if (!newer.get(key)) newer.entries.emplace_back(key, value);
  }
}

void decrypt_strings(Object& object, Ref owner, const Decryptor& decrypt) {
  if (auto* s = std::get_if<String>(&object.value)) {
    s->bytes = decrypt(s->bytes, owner, /*is_stream=*/false);
  } else if (auto* array = std::get_if<Array>(&object.value)) {
    for (Object& element : *array) decrypt_strings(element, owner, decrypt);
  } else if (auto* dict = std::get_if<Dict>(&object.value)) {
    for (auto& entry : dict->entries) decrypt_strings(entry.second, owner, decrypt);
  } else if (auto* stream = std::get_if<Stream>(&object.value)) {
    for (auto& entry : stream->dict.entries) decrypt_strings(entry.second, owner, decrypt);
  }
}

}  // namespace

struct File::State {
  // decode_stream follows references through the file itself.
  struct AsResolver final : Resolver {
    explicit AsResolver(State& s) : state(s) {}
    Object resolve(const Object& object) const override { return state.resolve(object); }
    std::optional<std::string> stream_data(const Object& object) const override {
      return state.stream_data(object);
    }
    State& state;
  };

  explicit State(Document& file_document)
      : document(file_document),
        size(static_cast<std::size_t>(file_document.size())),
        budget(file_document.budget().decoded) {}

  Document& document;
  std::size_t size;
  // The file's bytes when it is held whole. Only then is it scanned for objects: a large file is
  // read in pieces through its cross-reference data alone.
  std::optional<std::string_view> whole;
  std::uint64_t& budget;  // the document's, shared with every other stage
  AsResolver self{*this};

  std::unordered_map<std::uint32_t, Entry> entries;
  Dict trailer;
  bool rebuilt = false;
  Decryptor decryptor;

  // Every "N G obj" in the file, found by one scan when the file is opened: each object's parse
  // ends at the next header, so no object, however broken, reads the file again.
  std::vector<std::size_t> headers;  // their offsets, in file order
  std::unordered_map<std::uint32_t, std::size_t> scanned;  // the last header of each number
  std::optional<std::vector<std::size_t>> endstreams;
  // A rebuilt file's objects inside object streams, indexed at the first number not found.
  bool members_indexed = false;
  std::unordered_map<std::uint32_t, Entry> members;

  std::unordered_map<std::uint32_t, Object> objects;
  std::unordered_map<std::uint32_t, std::optional<ObjectStream>> object_streams;
  std::unordered_map<const char*, Ref> stream_owners;  // by where the stream's data lies
  std::unordered_set<std::uint32_t> loading;
  std::size_t depth = 0;

  // ---- reading bytes ----

  // Up to `length` bytes from `offset`; none past the end, nor where the file cannot be read
  // within its budget. The view stays valid while the document lives.
  std::string_view span(std::size_t offset, std::size_t length) const {
    if (whole) return offset < whole->size() ? whole->substr(offset, length) : std::string_view();
    return document.bytes_at(offset, length).value_or(std::string_view());
  }

  // Where a parse that starts at `offset` must stop: the next object's header.
  std::size_t slice_end(std::size_t offset) const {
    const auto next = std::upper_bound(headers.begin(), headers.end(), offset);
    return next == headers.end() ? size : *next;
  }

  // Runs `parse` on a lexer over the bytes from `offset` to `end`. A file held whole gives them
  // all at once. Of a file read in pieces a window is read, and a parse that runs into the
  // window's end is run again on a larger one, up to MAX_WINDOW.
  template <typename Parse>
  auto parse_window(std::size_t offset, std::size_t end, Parse parse) {
    const std::size_t available = end > offset ? end - offset : 0;
    std::size_t window = whole ? available : std::min(available, FIRST_WINDOW);
    for (;;) {
      const std::string_view text = span(offset, window);
      Lexer lexer(text);
      auto result = parse(lexer);
      const bool cut = lexer.position() >= text.size() && text.size() == window;
      if (!cut || window == available || window >= MAX_WINDOW) return result;
      window = std::min(available, window * 8);
    }
  }

  // ---- reading objects ----

  // Whether "N G obj" starts at `offset` (after a little white space), with N = `num` when
  // given. Checked before any parse, so that entries pointing into the middle of an object,
  // however many, cost no parse each.
  bool header_at(std::size_t offset, std::optional<std::uint32_t> num) const {
    const std::string_view bytes = span(offset, HEADER_REACH);
    std::size_t p = 0;
    const auto skip_space = [&] {
      const std::size_t start = p;
      while (p < bytes.size() && p - start < 32 && is_white_space(bytes[p])) ++p;
      return p > start;
    };
    const auto digits = [&](std::uint64_t& value) {
      const std::size_t start = p;
      value = 0;
      while (p < bytes.size() && p - start < 10 && is_digit(bytes[p])) {
        value = value * 10 + static_cast<std::uint64_t>(bytes[p++] - '0');
      }
      return p > start;
    };
    std::uint64_t n = 0;
    std::uint64_t gen = 0;
    skip_space();
    if (!digits(n) || (num && n != *num) || !skip_space() || !digits(gen) || !skip_space()) {
      return false;
    }
    return bytes.substr(p, 3) == "obj" && (p + 3 >= bytes.size() || !is_regular(bytes[p + 3]));
  }

  // Where "endstream" first starts at or after `start`, if before `end`. Data may run straight
  // into the keyword, so it need not stand alone.
  std::optional<std::size_t> next_endstream(std::size_t start, std::size_t end) {
    if (whole) {
      // Found for the whole file once, so that many broken streams cost one search.
      if (!endstreams) endstreams = find_all(*whole, "endstream");
      const auto found = std::lower_bound(endstreams->begin(), endstreams->end(), start);
      if (found != endstreams->end() && *found <= end) return *found;
      return std::nullopt;
    }
    const std::size_t at = span(start, std::min(end - start, MAX_WINDOW)).find("endstream");
    if (at == std::string_view::npos) return std::nullopt;
    return start + at;
  }

  bool endstream_at(std::size_t pos) const {
    const std::string_view bytes = span(pos, MAX_SPACE_BEFORE_ENDSTREAM + 9);
    std::size_t p = 0;
    while (p < MAX_SPACE_BEFORE_ENDSTREAM && p < bytes.size() && is_white_space(bytes[p])) ++p;
    return bytes.substr(p, 9) == "endstream";
  }

  // The data of a stream whose keyword "stream" ends at `keyword_end`: /Length bytes when
  // "endstream" follows them, else up to the next "endstream". Without one, a file held whole
  // gives the rest of the object, and one read in pieces, whose objects have no known end,
  // gives nothing.
  std::string_view stream_bytes(const Dict& dict, std::size_t keyword_end, std::size_t end) {
    std::size_t start = keyword_end;
    const std::string_view line_end = span(start, 2);
    if (line_end == "\r\n") {
      start += 2;
    } else if (!line_end.empty() && (line_end[0] == '\n' || line_end[0] == '\r')) {
      ++start;
    }
    start = std::min(start, size);
    if (const Object* length_entry = dict.get("Length")) {
      const Object length = resolve(*length_entry);
      if (const std::optional<std::uint64_t> n = non_negative(&length)) {
        if (*n <= size - start && endstream_at(start + *n)) {
          return span(start, *n);
        }
      }
    }
    const std::optional<std::size_t> found = next_endstream(start, std::max(start, end));
    const std::size_t stop = found ? *found : whole ? std::max(start, end) : start;
    std::string_view data = span(start, stop - start);
    if (data.ends_with('\n')) data.remove_suffix(1);
    if (data.ends_with('\r')) data.remove_suffix(1);
    return data;
  }

  struct Parsed {
    std::size_t offset = 0;  // of the header
    Ref ref;
    Object object;
  };

  // The indirect object whose "N G obj" header is at `offset`, when N is `wanted` if given.
  std::optional<Parsed> parse_indirect(std::size_t offset,
                                       std::optional<std::uint32_t> wanted = std::nullopt) {
    if (offset >= size || !header_at(offset, wanted)) return std::nullopt;
    const std::size_t end = slice_end(offset);
    std::size_t stream_keyword_end = 0;  // from `offset`, when the object is a stream
    std::optional<Parsed> parsed = parse_window(offset, end, [&](Lexer& lexer) {
      stream_keyword_end = 0;
      const Token num = lexer.next();
      const Token gen = lexer.next();
      lexer.next();  // "obj", as header_at saw
      const std::optional<std::uint64_t> n = non_negative(&num.object);
      const std::optional<std::uint64_t> g = non_negative(&gen.object);
      if (!n || !g || *n > MAX_NUMBER || *g > 0xFFFF) return std::optional<Parsed>();
      Parsed result{offset, {static_cast<std::uint32_t>(*n), static_cast<std::uint16_t>(*g)}, {}};
      Token value = lexer.next();
      if (value.kind != Token::Kind::object) return std::optional(std::move(result));  // null
      result.object = std::move(value.object);
      if (result.object.dict()) {
        const Token next = lexer.next();
        if (next.kind == Token::Kind::keyword && next.keyword == "stream") {
          stream_keyword_end = lexer.position();
        }
      }
      return std::optional(std::move(result));
    });
    if (parsed && stream_keyword_end != 0) {
      Stream stream{std::move(*std::get_if<Dict>(&parsed->object.value)), {}};
      stream.data = stream_bytes(stream.dict, offset + stream_keyword_end, end);
      stream_owners.emplace(stream.data.data(), parsed->ref);
      parsed->object.value = std::move(stream);
    }
    return parsed;
  }

  bool may_decrypt(Ref owner, const Object& object) const {
    if (!decryptor || has_type(object, "XRef")) return false;
    const Object* encrypt = trailer.get("Encrypt");
    return !(encrypt && encrypt->ref() && encrypt->ref()->num == owner.num);
  }

  // Object `num` as its entry gives it, or else as the scan of the file finds it.
  Object read_object(std::uint32_t num) {
    const Entry* entry = find_entry(num);
    if (entry == nullptr || entry->kind == Entry::Kind::free) return {};
    if (entry->kind == Entry::Kind::in_stream) {
      if (std::optional<Object> member = read_member(entry->where, entry->index, num)) {
        return std::move(*member);
      }
    } else if (std::optional<Parsed> parsed = parse_indirect(entry->where, num)) {
      return from_body(std::move(*parsed));
    }
    // The entry points at the wrong bytes.
    const auto found = scanned.find(num);
    if (found == scanned.end() || found->second == entry->where) return {};
    std::optional<Parsed> parsed = parse_indirect(found->second, num);
    return parsed ? from_body(std::move(*parsed)) : Object{};
  }

  Object from_body(Parsed parsed) {
    if (may_decrypt(parsed.ref, parsed.object)) {
      decrypt_strings(parsed.object, parsed.ref, decryptor);
    }
    return std::move(parsed.object);
  }

  const Entry* find_entry(std::uint32_t num) {
    if (const auto found = entries.find(num); found != entries.end()) return &found->second;
    if (!rebuilt) return nullptr;
    index_members();
    const auto found = members.find(num);
    return found == members.end() ? nullptr : &found->second;
  }

  Object load(std::uint32_t num) {
    if (const auto found = objects.find(num); found != objects.end()) return found->second;
    // A reference back to an object being read, as in a stream whose /Length is the stream
    // itself, reads as null.
    if (depth >= MAX_RESOLVE_DEPTH || loading.count(num)) return {};
    loading.insert(num);
    ++depth;
    Object object = read_object(num);
    --depth;
    loading.erase(num);
    return objects.emplace(num, std::move(object)).first->second;
  }

  Object resolve(const Object& object) {
    Object current = object;
    for (std::size_t i = 0; i < MAX_RESOLVE_DEPTH; ++i) {
      const Ref* ref = current.ref();
      if (ref == nullptr) return current;
      current = load(ref->num);
    }
    return current.ref() ? Object{} : current;
  }

  std::optional<std::string> stream_data(const Object& object) {
    const Object resolved = resolve(object);
    const Stream* stream = resolved.stream();
    if (stream == nullptr) return std::nullopt;
    std::string_view data = stream->data;
    std::string plain;
    // Only a stream read from the file has an owner; one built elsewhere has none. The file's
    // bytes stay in place while the file is open, so no other data can share their address.
    if (const auto owner = stream_owners.find(data.data());
        owner != stream_owners.end() && may_decrypt(owner->second, resolved)) {
      plain = decryptor(data, owner->second, /*is_stream=*/true);
      data = plain;
    }
    return decode_stream(data, stream->dict, self, budget);
  }

  // ---- object streams ----

  const ObjectStream* object_stream(std::uint32_t num) {
    if (const auto found = object_streams.find(num); found != object_streams.end()) {
      return found->second ? &*found->second : nullptr;
    }
    std::optional<ObjectStream>& slot = object_streams[num];
    // An object stream inside an object stream is not allowed, and could nest without end.
    const Entry* entry = find_entry(num);
    if (entry && entry->kind == Entry::Kind::in_stream) return nullptr;
    const Object holder = load(num);
    const Dict* dict = holder.dict();
    std::optional<std::string> data = stream_data(holder);
    if (!dict || !data) return nullptr;
    const std::optional<std::uint64_t> count = non_negative(dict->get("N"));
    const std::optional<std::uint64_t> first = non_negative(dict->get("First"));
    if (!count || !first || *first > data->size()) return nullptr;

    ObjectStream stream;
    stream.first = static_cast<std::size_t>(*first);
    // The pairs "number offset" before the first object; /N is believed as far as they go.
    Lexer pairs(std::string_view(*data).substr(0, stream.first));
    std::vector<std::size_t> begins;
    std::unordered_set<std::size_t> taken;
    for (std::uint64_t pair = 0; pair < *count; ++pair) {
      const Token number = pairs.next();
      const Token offset = pairs.next();
      const std::optional<std::uint64_t> n = non_negative(&number.object);
      const std::optional<std::uint64_t> at = non_negative(&offset.object);
      if (!n || !at || *n > MAX_NUMBER) break;
      if (*at > data->size() - stream.first) continue;
      const auto begin = static_cast<std::size_t>(stream.first + *at);
      // Two members at one offset would be one object read twice; a real stream has none.
      if (!taken.insert(begin).second) continue;
      stream.members.push_back({static_cast<std::uint32_t>(*n), begin, data->size()});
      begins.push_back(begin);
    }
    std::sort(begins.begin(), begins.end());
    for (std::size_t i = 0; i < stream.members.size(); ++i) {
      ObjectStream::Member& member = stream.members[i];
      const auto next = std::upper_bound(begins.begin(), begins.end(), member.begin);
      if (next != begins.end()) member.end = *next;
      stream.by_number.emplace(member.num, i);
    }
    stream.data = std::move(*data);
    slot = std::move(stream);  // elements of an unordered_map stay in place as it grows
    return &*slot;
  }

  // Member `num` of object stream `stream_num`, at position `index` as the cross-reference says,
  // or wherever the stream lists that number.
  std::optional<Object> read_member(std::uint64_t stream_num, std::uint32_t index,
                                    std::uint32_t num) {
    if (stream_num > MAX_NUMBER) return std::nullopt;
    const ObjectStream* stream = object_stream(static_cast<std::uint32_t>(stream_num));
    if (!stream) return std::nullopt;
    std::size_t i = index;
    if (i >= stream->members.size() || stream->members[i].num != num) {
      const auto found = stream->by_number.find(num);
      if (found == stream->by_number.end()) return std::nullopt;
      i = found->second;
    }
    const ObjectStream::Member& member = stream->members[i];
    Lexer lexer(std::string_view(stream->data).substr(0, member.end), member.begin);
    Token token = lexer.next();
    return token.kind == Token::Kind::object ? std::move(token.object) : Object{};
  }

  // ---- scanning ----

  void scan_headers() {
    if (!whole) return;
    const std::string_view bytes = *whole;
    for (std::size_t at = bytes.find("obj"); at != std::string_view::npos;
         at = bytes.find("obj", at + 1)) {
      if (at + 3 < bytes.size() && is_regular(bytes[at + 3])) continue;
      // Back over " G " and "N": white space, at most five digits, white space, at most ten.
      std::size_t p = at;
      while (p > 0 && is_white_space(bytes[p - 1])) --p;
      const std::size_t gen_end = p;
      while (p > 0 && is_digit(bytes[p - 1]) && gen_end - p < 5) --p;
      const std::size_t gen_begin = p;
      while (p > 0 && is_white_space(bytes[p - 1])) --p;
      const std::size_t num_end = p;
      while (p > 0 && is_digit(bytes[p - 1]) && num_end - p < 10) --p;
      if (gen_end == at || gen_begin == gen_end || num_end == gen_begin || p == num_end ||
          (p > 0 && is_regular(bytes[p - 1]))) {
        continue;
      }
      std::uint64_t num = 0;
      for (std::size_t i = p; i < num_end; ++i) num = num * 10 + (bytes[i] - '0');
      std::uint64_t gen = 0;
      for (std::size_t i = gen_begin; i < gen_end; ++i) gen = gen * 10 + (bytes[i] - '0');
      if (num > MAX_NUMBER || gen > 0xFFFF) continue;
      headers.push_back(p);
      scanned[static_cast<std::uint32_t>(num)] = p;
    }
  }

  // The objects whose bodies hold "/Type /<type>" or the like: every object that holds the
  // name `type` and has that type, in file order, each once.
  std::vector<Parsed> objects_of_type(std::string_view type) {
    std::vector<Parsed> found;
    std::size_t last = std::numeric_limits<std::size_t>::max();
    for (const std::size_t at : find_words(*whole, "/" + std::string(type))) {
      // The header of the object that holds the name.
      const auto after = std::upper_bound(headers.begin(), headers.end(), at);
      if (after == headers.begin() || *(after - 1) == last) continue;
      last = *(after - 1);
      std::optional<Parsed> parsed = parse_indirect(last);
      if (parsed && has_type(parsed->object, type)) found.push_back(std::move(*parsed));
    }
    return found;
  }

  void index_members() {
    if (members_indexed) return;
    members_indexed = true;
    // The later of two object streams that hold a number wins, as later objects do.
    for (const Parsed& holder : objects_of_type("ObjStm")) {
      const ObjectStream* stream = object_stream(holder.ref.num);
      if (!stream) continue;
      for (std::size_t i = 0; i < stream->members.size(); ++i) {
        const std::uint32_t num = stream->members[i].num;
        if (!entries.count(num)) {
          members[num] = {Entry::Kind::in_stream, holder.ref.num, static_cast<std::uint32_t>(i)};
        }
      }
    }
  }

  // The trailer of a file whose cross-reference data is unusable: the trailers and
  // cross-reference stream dictionaries found, the later ones winning. When none names the
  // root, the last catalog written in the file, or else the highest-numbered catalog packed in
  // an object stream. Only a file held whole is rebuilt.
  bool rebuild() {
    if (!whole) return false;
    const std::string_view bytes = *whole;
    rebuilt = true;
    entries.clear();
    trailer = {};
    for (const auto& [num, offset] : scanned) entries[num] = {Entry::Kind::in_file, offset, 0};

    std::vector<std::pair<std::size_t, Dict>> trailers;
    const std::vector<std::size_t> keywords = find_words(bytes, "trailer");
    for (std::size_t i = 0; i < keywords.size(); ++i) {
      // Each trailer's parse ends at the next, so a broken one cannot read the file again.
      const std::size_t end = i + 1 < keywords.size() ? keywords[i + 1] : bytes.size();
      Lexer lexer(bytes.substr(0, end), keywords[i] + 7);
      Token token = lexer.next();
      if (Dict* dict = std::get_if<Dict>(&token.object.value)) {
        trailers.emplace_back(keywords[i], std::move(*dict));
      }
    }
    for (Parsed& xref : objects_of_type("XRef")) {
      if (Dict* dict = std::get_if<Dict>(&xref.object.value)) {
        trailers.emplace_back(xref.offset, std::move(*dict));
      } else {
        trailers.emplace_back(xref.offset, std::move(std::get<Stream>(xref.object.value).dict));
      }
    }
    std::stable_sort(trailers.begin(), trailers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto t = trailers.rbegin(); t != trailers.rend(); ++t) add_missing(trailer, t->second);

    if (!trailer.get("Root")) {
      std::optional<Ref> catalog;
      for (const Parsed& parsed : objects_of_type("Catalog")) catalog = parsed.ref;
      if (!catalog) {
        index_members();
        for (const auto& [num, entry] : members) {
          if (has_type(load(num), "Catalog") && (!catalog || num > catalog->num)) {
            catalog = Ref{num, 0};
          }
        }
      }
      if (!catalog) return false;
      trailer.entries.emplace_back("Root", Object{*catalog});
    }
    return true;
  }

  // ---- cross-reference data ----

  struct Section {
    Entries entries;
    Dict trailer;
  };

  std::size_t entries_read = 0;

  bool take_entry() {
    if (entries_read == MAX_XREF_ENTRIES) return false;
    ++entries_read;
    return true;
  }

  std::optional<Section> read_table(std::size_t offset) {
    return parse_window(offset, slice_end(offset),
                        [&](Lexer& lexer) { return read_table(lexer, offset); });
  }

  // The table at `offset`, from a lexer over the bytes that start there.
  std::optional<Section> read_table(Lexer& lexer, std::size_t offset) {
    const Token xref = lexer.next();
    if (xref.kind != Token::Kind::keyword || xref.keyword != "xref") return std::nullopt;
    Section section;
    for (;;) {
      const Token first = lexer.next();
      if (first.kind == Token::Kind::keyword && first.keyword == "trailer") break;
      const Token count = lexer.next();
      const std::optional<std::uint64_t> start = non_negative(&first.object);
      const std::optional<std::uint64_t> n = non_negative(&count.object);
      if (!start || !n) return std::nullopt;
      if (*n > (size - offset - lexer.position()) / MIN_TABLE_ENTRY) return std::nullopt;
      for (std::uint64_t i = 0; i < *n; ++i) {
        const Token where = lexer.next();
        const Token gen = lexer.next();
        const Token kind = lexer.next();
        const std::optional<std::uint64_t> offset_value = non_negative(&where.object);
        if (!offset_value || !non_negative(&gen.object) || kind.kind != Token::Kind::keyword ||
            (kind.keyword != "n" && kind.keyword != "f")) {
          return std::nullopt;  // fewer entries than the subsection claims
        }
        const std::uint64_t num = *start + i;
        if (num > MAX_NUMBER || !take_entry()) continue;
        // An entry in use at offset 0 is a writer's way of saying free.
        const bool in_use = kind.keyword == "n" && *offset_value > 0;
        section.entries.emplace_back(
            static_cast<std::uint32_t>(num),
            in_use ? Entry{Entry::Kind::in_file, *offset_value, 0} : Entry{});
      }
    }
    Token dict = lexer.next();
    Dict* trailer_dict = std::get_if<Dict>(&dict.object.value);
    if (trailer_dict == nullptr) return std::nullopt;
    section.trailer = std::move(*trailer_dict);
    return section;
  }

  std::optional<Section> read_xref_stream(std::size_t offset) {
    std::optional<Parsed> parsed = parse_indirect(offset);
    if (!parsed) return std::nullopt;
    Stream* stream = std::get_if<Stream>(&parsed->object.value);
    if (stream == nullptr) return std::nullopt;
    const Array* widths = stream->dict.get("W") ? stream->dict.get("W")->array() : nullptr;
    if (widths == nullptr || widths->size() < 3) return std::nullopt;
    std::size_t w[3];
    for (int i = 0; i < 3; ++i) {
      const std::optional<std::uint64_t> width = non_negative(&(*widths)[i]);
      if (!width || *width > 8) return std::nullopt;
      w[i] = static_cast<std::size_t>(*width);
    }
    const std::size_t row = w[0] + w[1] + w[2];
    // Cross-reference streams are never encrypted, so the data goes to the filters as it is.
    const std::optional<std::string> data = decode_stream(stream->data, stream->dict, self, budget);
    if (row == 0 || !data) return std::nullopt;

    std::vector<std::uint64_t> ranges;
    const Object* index = stream->dict.get("Index");
    if (index && index->array()) {
      for (const Object& value : *index->array()) {
        const std::optional<std::uint64_t> v = non_negative(&value);
        if (!v) return std::nullopt;
        ranges.push_back(*v);
      }
    } else {
      const std::optional<std::uint64_t> size = non_negative(stream->dict.get("Size"));
      if (!size) return std::nullopt;
      ranges = {0, *size};
    }
    Section section;
    // /Size and /Index are believed only as far as the rows really present go.
    const std::size_t rows = data->size() / row;
    std::size_t at_row = 0;
    for (std::size_t r = 0; r + 1 < ranges.size(); r += 2) {
      for (std::uint64_t i = 0; i < ranges[r + 1] && at_row < rows; ++i, ++at_row) {
        std::uint64_t fields[3] = {1, 0, 0};  // the type is 1 when its width is 0
        std::size_t pos = at_row * row;
        for (int f = 0; f < 3; ++f) {
          if (w[f] == 0) continue;
          fields[f] = 0;
          for (std::size_t b = 0; b < w[f]; ++b) {
            fields[f] = fields[f] << 8 | static_cast<unsigned char>((*data)[pos++]);
          }
        }
        const std::uint64_t num = ranges[r] + i;
        if (num > MAX_NUMBER || !take_entry()) continue;
        Entry entry;
        if (fields[0] == 1 && fields[1] > 0) {
          entry = {Entry::Kind::in_file, fields[1], 0};
        } else if (fields[0] == 2 && fields[2] <= MAX_NUMBER) {
          entry = {Entry::Kind::in_stream, fields[1], static_cast<std::uint32_t>(fields[2])};
        }
        section.entries.emplace_back(static_cast<std::uint32_t>(num), entry);
      }
    }
    section.trailer = std::move(stream->dict);
    return section;
  }

  std::optional<Section> read_section(std::size_t offset) {
    if (offset >= size) return std::nullopt;
    if (std::optional<Section> table = read_table(offset)) return table;
    return read_xref_stream(offset);
  }

  void add_entries(const Entries& section) {
    for (const auto& [num, entry] : section) entries.emplace(num, entry);  // newer ones first
  }

  // The sections from the one "startxref" names back along /Prev. false when the newest cannot
  // be read or no trailer names a root.
  bool read_cross_references() {
    const std::size_t tail_start = size > STARTXREF_TAIL ? size - STARTXREF_TAIL : 0;
    const std::string_view tail = span(tail_start, STARTXREF_TAIL);
    const std::size_t keyword = tail.rfind("startxref");
    if (keyword == std::string_view::npos) return false;
    Lexer lexer(tail, keyword + 9);
    const Token first = lexer.next();
    std::optional<std::uint64_t> offset = non_negative(&first.object);
    std::unordered_set<std::uint64_t> visited;
    while (offset && *offset < size && visited.size() < MAX_XREF_SECTIONS &&
           visited.insert(*offset).second) {
      std::optional<Section> section = read_section(static_cast<std::size_t>(*offset));
      if (!section) break;
      // A hybrid file's table leaves out the objects in object streams; the stream it names
      // holds them.
      if (const std::optional<std::uint64_t> hybrid = non_negative(section->trailer.get("XRefStm"));
          hybrid && *hybrid < size) {
        if (std::optional<Section> extra = read_xref_stream(static_cast<std::size_t>(*hybrid))) {
          add_entries(extra->entries);
        }
      }
      add_entries(section->entries);
      add_missing(trailer, section->trailer);
      offset = non_negative(section->trailer.get("Prev"));
    }
    return trailer.get("Root") != nullptr;
  }
};

std::optional<File> File::open(Document& document) {
  auto state = std::make_unique<State>(document);
  if (!document.in_pieces()) {
    state->whole = document.bytes_at(0, document.size());
    if (!state->whole) return std::nullopt;
  }
  state->scan_headers();
  if (!state->read_cross_references()) {
    // Objects read while the data was tried may rest on entries the scan replaces.
    state->objects.clear();
    state->object_streams.clear();
    if (!state->rebuild()) return std::nullopt;
  }
  return File(std::move(state));
}

File::File(std::unique_ptr<State> state) : state_(std::move(state)) {}
File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;
File::~File() = default;

const Dict& File::trailer() const { return state_->trailer; }

bool File::rebuilt() const { return state_->rebuilt; }

void File::set_decryptor(Decryptor decryptor) {
  state_->decryptor = std::move(decryptor);
  state_->objects.clear();
  state_->object_streams.clear();
  state_->members.clear();
  state_->members_indexed = false;
}

Object File::resolve(const Object& object) const { return state_->resolve(object); }

std::optional<std::string> File::stream_data(const Object& object) const {
  return state_->stream_data(object);
}

}  // namespace extract::pdf
