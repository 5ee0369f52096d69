#include "cli/batch_figures.h"

#include <charconv>
#include <cstdint>

namespace kiravo {

namespace {

// A reader of the JSON text that Json_Line and the batch write; it stops at the first fault.
class Json_Reader {
  public:
    explicit Json_Reader(std::string_view text) : text_(text) {}

    bool Failed() const { return failed_; }

    void Skip_Blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }
    // The next byte after blanks, 0 at the end.
    char Peek() {
        Skip_Blanks();
        return at_ < text_.size() ? text_[at_] : '\0';
    }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++at_;
        return true;
    }
    bool Take_Word(std::string_view word) {
        Skip_Blanks();
        if (text_.substr(at_, word.size()) != word) return Fail();
        at_ += word.size();
        return true;
    }

    bool Read_String(std::string& out) {
        out.clear();
        if (!Take('"')) return Fail();
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) break;
            const char escaped = text_[at_++];
            switch (escaped) {
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!Read_Hex4(code)) return Fail();
                    // A pair of surrogates is one code point beyond the first plane.
                    if (code >= 0xD800 && code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
                        at_ += 2;
                        std::uint32_t low = 0;
                        if (!Read_Hex4(low)) return Fail();
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    Append_Utf8(out, code);
                    break;
                }
                default:
                    out += escaped;  // '"', '\\' and '/'
            }
        }
        return Fail();
    }

    bool Read_Number(double& value) {
        Skip_Blanks();
        const char* begin = text_.data() + at_;
        const auto result = std::from_chars(begin, text_.data() + text_.size(), value);
        if (result.ec != std::errc() || result.ptr == begin) return Fail();
        at_ += static_cast<std::size_t>(result.ptr - begin);
        return true;
    }

    // Passes over one value of any kind.
    bool Skip_Value() {
        std::string ignored;
        double number = 0;
        switch (Peek()) {
            case '"':
                return Read_String(ignored);
            case '{':
            case '[': {
                const char close = text_[at_] == '{' ? '}' : ']';
                const bool object = close == '}';
                ++at_;
                if (Take(close)) return true;
                do {
                    if (object && (!Read_String(ignored) || !Take(':'))) return Fail();
                    if (!Skip_Value()) return false;
                } while (Take(','));
                return Take(close) || Fail();
            }
            case 't':
                return Take_Word("true");
            case 'f':
                return Take_Word("false");
            case 'n':
                return Take_Word("null");
            default:
                return Read_Number(number);
        }
    }

  private:
    bool Fail() {
        failed_ = true;
        return false;
    }
    bool Read_Hex4(std::uint32_t& code) {
        if (at_ + 4 > text_.size()) return false;
        const auto result = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        if (result.ptr != text_.data() + at_ + 4) return false;
        at_ += 4;
        return true;
    }
    static void Append_Utf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

}  // namespace

Batch_Figures::Batch_Figures(std::string_view json_line) {
    Json_Reader reader(json_line);
    // The objects open around the value being read: their names joined, and whether the next
    // member is the first.
    struct Open {
        std::size_t prefix_size;
        bool first;
    };
    std::vector<Open> open;
    std::string prefix;
    std::string key;
    if (!reader.Take('{')) return;
    open.push_back({0, true});
    while (!open.empty() && !reader.Failed()) {
        if (reader.Take('}')) {
            prefix.resize(open.back().prefix_size);
            open.pop_back();
            if (!open.empty()) open.back().first = false;
            continue;
        }
        if (!open.back().first && !reader.Take(',')) return;
        open.back().first = false;
        if (!reader.Read_String(key) || !reader.Take(':')) return;
        std::string name = prefix + key;
        Value value;
        switch (reader.Peek()) {
            case '{':
                reader.Take('{');
                open.push_back({prefix.size(), true});
                prefix = name + '.';
                continue;
            case '[':
                if (!reader.Skip_Value()) return;
                continue;
            case '"':
                value.kind = Value::Kind::Text;
                if (!reader.Read_String(value.text)) return;
                break;
            case 't':
                value.kind = Value::Kind::True;
                if (!reader.Take_Word("true")) return;
                break;
            case 'f':
                value.kind = Value::Kind::False;
                if (!reader.Take_Word("false")) return;
                break;
            case 'n':
                if (!reader.Take_Word("null")) return;
                break;
            default:
                value.kind = Value::Kind::Number;
                if (!reader.Read_Number(value.number)) return;
        }
        values_.push_back({std::move(name), std::move(value)});
    }
}

const Batch_Figures::Value* Batch_Figures::Find(std::string_view name) const {
    for (const Named& named : values_) {
        if (named.name == name) return &named.value;
    }
    return nullptr;
}

std::optional<double> Batch_Figures::Number(std::string_view name) const {
    const Value* value = Find(name);
    if (value == nullptr || value->kind != Value::Kind::Number) return std::nullopt;
    return value->number;
}

std::string Batch_Figures::Text(std::string_view name) const {
    const Value* value = Find(name);
    return value != nullptr && value->kind == Value::Kind::Text ? value->text : std::string();
}

bool Batch_Figures::Is_True(std::string_view name) const {
    const Value* value = Find(name);
    return value != nullptr && value->kind == Value::Kind::True;
}

}  // namespace kiravo
