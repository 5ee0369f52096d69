#pragma once

// The scanner: one piece of a capture read by the field grammar into records, its state and
// the members of its tiers declared. The tiers define them (scan_grammar_core.h and the units
// beside it); included by piece_scan.cpp alone.

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "analysis/read/byte_order_marks.h"
#include "analysis/read/fast_numbers.h"
#include "analysis/read/grammar_fields.h"
#include "analysis/read/number_reader.h"
#include "analysis/read/piece_scan.h"
#include "analysis/read/record_window.h"
#include "analysis/read/scan_words.h"

namespace kiravo {

namespace {

class Scanner {
  public:
    Scanner(const char* data, std::size_t length, bool final, const Grammar_State& start,
            std::uint64_t stop_at, const Grammar_Setup& setup, Piece_Result& out)
        : base_(data),
          end_(data + length),
          final_(final),
          stop_at_(stop_at),
          setup_(setup),
          classes_(setup.layout),
          decimal_point_(setup.Decimal_Point()),
          spaces_separate_(setup.layout.separator == Layout::Space_Separator),
          doubled_quotes_(setup.layout.records == Layout::Records::Lines),
          separator_(setup.layout.separator),
          out_(out),
          state_(start) {
        out_.Reset();
        out_.start = start;
    }

    void Run() {
        if (Stopped_At_Byte_Order_Mark()) {
            Finish_Tail();
            return;
        }
        if (setup_.layout.records == Layout::Records::Field_Pairs) {
            Run_Field_Pairs();
        } else {
            Run_Lines();
        }
        Finish_Tail();
    }

  private:
    std::uint64_t Offset(const char* p) const {
        return state_.offset + static_cast<std::uint64_t>(p - base_);
    }

    // Reads the field at `p`. In a line layout a line end ends the field but is left for the
    // caller (it ends the record); in Field_Pairs it is consumed like a separator.
    Field Read_Field(const char* p) const {
        Field field;
        field.start = p;
        while (p < end_ && classes_(*p) == Blank) ++p;
        if (p == end_) {
            field.kind = final_ ? Field::Kind::None : Field::Kind::Incomplete;
            return field;
        }
        const std::uint8_t first = classes_(*p);
        if (first == Separator) {
            field.kind = Field::Kind::Empty;
            field.next = p + 1;
            field.ends_at_separator = true;
            return field;
        }
        if (first == Line_Feed || first == Carriage_Return) {
            field.kind = Field::Kind::Blank_Line;
            field.ends_line = true;
            field.next = p;
            return field;
        }
        if (first == Quote) return Read_Quoted(field, p);
        const char* q = p;
        while (q < end_) {
            const std::uint8_t c = classes_(*q);
            if (c == Separator || c == Line_Feed || c == Carriage_Return) break;
            if (spaces_separate_ && c == Blank) break;
            ++q;
        }
        if (q == end_ && !final_) {
            if (static_cast<std::size_t>(q - p) > Max_Field_Length) {
                field.kind = Field::Kind::Long;
                field.text = std::string_view(p, Max_Field_Length);
                return field;
            }
            field.kind = Field::Kind::Incomplete;
            return field;
        }
        const char* last = q;
        while (last > p && classes_(last[-1]) == Blank) --last;
        if (static_cast<std::size_t>(last - p) > Max_Field_Length) {
            field.kind = Field::Kind::Long;
            field.text = std::string_view(p, Max_Field_Length);
            field.next = q;
            return Finish_Delimiter(field, q);
        }
        field.text = std::string_view(p, static_cast<std::size_t>(last - p));
        return Finish_Delimiter(field, q);
    }

    // The quote that closes a quoted field opened before `open`. In the line layouts that other
    // programs export, a doubled quote is a quote of the text (RFC 4180); the capture's own
    // layout closes at the first. Null where none is here; `undecided` where the data ends
    // right after a quote that the next byte may double.
    const char* Closing_Quote(const char* open, bool& undecided) const {
        undecided = false;
        const char* at = open;
        for (;;) {
            const void* close = std::memchr(at, '"', static_cast<std::size_t>(end_ - at));
            if (close == nullptr || !doubled_quotes_) return static_cast<const char*>(close);
            const char* quote = static_cast<const char*>(close);
            if (quote + 1 == end_) {
                undecided = !final_;
                return quote;
            }
            if (quote[1] != '"') return quote;
            at = quote + 2;
        }
    }

    Field Read_Quoted(Field& field, const char* p) const {
        field.quoted = true;
        const char* open = p + 1;
        bool undecided = false;
        const char* close = Closing_Quote(open, undecided);
        if (undecided) {
            field.kind = Field::Kind::Incomplete;
            return field;
        }
        if (close == nullptr) {
            if (static_cast<std::size_t>(end_ - open) > Max_Field_Length) {
                field.kind = Field::Kind::Long;
                field.text = std::string_view(open, Max_Field_Length);
                return field;
            }
            if (!final_) {
                field.kind = Field::Kind::Incomplete;
                return field;
            }
            // A quote that never closes takes the rest of the file.
            field.text = std::string_view(open, static_cast<std::size_t>(end_ - open));
            field.next = end_;
            return field;
        }
        const char* closing = close;
        const char* first = open;
        const char* last = closing;
        // Blanks inside the quotes are no part of a number either.
        while (first < last && classes_(*first) == Blank) ++first;
        while (last > first && classes_(last[-1]) == Blank) --last;
        field.text = std::string_view(first, static_cast<std::size_t>(last - first));
        if (field.text.size() > Max_Field_Length) {
            field.kind = Field::Kind::Long;
            field.text = field.text.substr(0, Max_Field_Length);
        }
        const char* q = closing + 1;
        while (q < end_ && classes_(*q) == Blank && !spaces_separate_) ++q;
        if (spaces_separate_) {
            field.next = q;
            return Finish_Delimiter(field, q);
        }
        if (q == end_ && !final_) {
            field.kind = Field::Kind::Incomplete;
            return field;
        }
        const std::uint8_t c = q < end_ ? classes_(*q) : std::uint8_t{Other};
        if (c == Separator || c == Line_Feed || c == Carriage_Return) {
            return Finish_Delimiter(field, q);
        }
        // Anything else starts the next field.
        field.next = q;
        return field;
    }

    // `q` is at the field's delimiter (or the end of the data).
    Field Finish_Delimiter(Field& field, const char* q) const {
        if (q == end_) {
            field.next = q;
            return field;
        }
        const std::uint8_t c = classes_(*q);
        if (c == Separator) {
            field.next = q + 1;
            field.ends_at_separator = true;
        } else if (c == Line_Feed || c == Carriage_Return) {
            field.ends_line = true;
            field.next = q;  // the caller consumes the line end
        } else {
            field.next = q;  // a run of blanks separates: the caller skips it
        }
        return field;
    }

    // Consumes the line end at `p`: nullptr when its CR may be followed by an LF not yet here.
    const char* Past_Line_End(const char* p) const {
        if (*p == '\n') return p + 1;
        if (p + 1 == end_) return final_ ? p + 1 : nullptr;
        return p[1] == '\n' ? p + 2 : p + 1;
    }

    // The common field, a number (maybe quoted, maybe with blanks around it) and its
    // delimiter, read in one pass; false, and nothing read, for anything else, which
    // Read_Field then reads by the same rules.
    bool Read_Number_Field(const char* p, Field& field, Decimal_Text& number) const {
        field.start = p;
        while (p < end_ && classes_(*p) == Blank) ++p;
        const bool quoted = p < end_ && *p == '"';
        if (quoted) ++p;
        const char* stop = Scan_Decimal_Prefix(p, end_, decimal_point_, number);
        if (!number.Is_Number()) return false;
        field.text = std::string_view(p, static_cast<std::size_t>(stop - p));
        // A field past the limit is one wherever it lies: the general reading says so.
        if (field.text.size() > Max_Field_Length) return false;
        if (quoted) {
            if (stop >= end_ || *stop != '"') return false;
            ++stop;
        }
        if (!spaces_separate_) {
            while (stop < end_ && classes_(*stop) == Blank) ++stop;
        }
        if (stop >= end_) return false;
        const std::uint8_t c = classes_(*stop);
        if (c == Separator) {
            field.next = stop + 1;
            field.ends_line = false;
            return true;
        }
        if (c == Line_Feed || c == Carriage_Return) {
            field.next = stop;
            field.ends_line = true;
            return true;
        }
        if (spaces_separate_ && c == Blank) {
            field.next = stop;
            field.ends_line = false;
            return true;
        }
        return false;
    }

    // A number field in its usual form, measured the fast way: [blanks]["]number["][blanks]
    // and the separator or line end after it, which it consumes. False for anything else.
    // Only where Fast_Room bytes are left, so nothing is read past the data.
    static constexpr std::ptrdiff_t Fast_Room = 192;
    struct Fast_Field {
        std::string_view text;
        const char* start = nullptr;
        const char* next = nullptr;
        bool ends_line = false;
        Decimal_Text number;
    };
    template <bool Need_Value = true>
    bool Read_Fast_Field(const char* p, Fast_Field& field) const;

    bool Read_Fast_Pair(const char*& p);

#if defined(__SSE2__)
    // Where the time and the value of a plain line lie. Lines that match a shape byte for byte
    // (the same separators, points, signs and line end at the same places, digits where it has
    // digits) are read from the shape without measuring them again: exporters write their
    // numbers at a fixed width, so most lines match one of the last few shapes.
    static constexpr unsigned Shape_Bytes = 64;
    // The time's text and the value's in a line, their blanks and quotes left out.
    // One word, built and copied whole (four bytes written apart and read as one would stall).
    class Field_Places {
      public:
        Field_Places() = default;
        Field_Places(unsigned time_start, unsigned time_end, unsigned value_start,
                     unsigned value_end)
            : packed_(time_start | (time_end << 8) | (value_start << 16) | (value_end << 24)) {}
        // A line "time,value": the time from byte 0 to the separator, the value after it.
        static Field_Places Around_Separator(unsigned separator, unsigned value_end) {
            Field_Places places;
            places.packed_ = separator * 0x10100U + 0x10000U + (value_end << 24);
            return places;
        }
        unsigned Time_Start() const { return packed_ & 0xFFU; }
        unsigned Time_End() const { return (packed_ >> 8) & 0xFFU; }
        unsigned Value_Start() const { return (packed_ >> 16) & 0xFFU; }
        unsigned Value_End() const { return packed_ >> 24; }

      private:
        std::uint32_t packed_ = 0;
    };
    struct Line_Shape {
        // What each byte of a matching line may be: from `lowest` to `highest`, a digit where
        // the shape has one, the shape's own byte elsewhere, anything after its line end. (A
        // shape not measured ends at byte 0 and allows only a NUL there: no line matches it.)
        alignas(16) std::array<std::uint8_t, Shape_Bytes> lowest{};
        alignas(16) std::array<std::uint8_t, Shape_Bytes> highest{};
        unsigned line_end = 0;  // the LF
        Field_Places places;
        // The value's kept digits (at most 15) lie in the two words of eight bytes that end at
        // `low_last` and eight bytes before it. In each word the digit bytes after the decimal
        // point stay where they are and those before it move up one byte over the point, so the
        // digits come together at the word's end: one conversion a word, no measuring.
        unsigned low_last = 0;
        std::uint64_t low_after_point = 0;
        std::uint64_t low_before_point = 0;
        std::uint64_t high_after_point = 0;
        std::uint64_t high_before_point = 0;
        std::uint64_t low_scale = 1;  // ten to the number of digits in the low word
        bool two_words = false;
        bool negative = false;
        bool truncated = false;   // digits follow the kept ones
        int exponent_offset = 0;  // the value is mantissa * 10^(written exponent + this)
        unsigned exponent_start = 0;
        unsigned exponent_digits = 0;  // 0 without an exponent
        bool exponent_negative = false;
        const Value_Conditions::Decimal_Bounds* bounds = nullptr;  // for no exponent
        // The time's mantissa as Window_Of takes it, and its exponent's places.
        struct Time_Places {
            unsigned digits_start = 0;
            unsigned length = 0;
            unsigned point = 0;
            unsigned exponent_start = 0;
            unsigned exponent_digits = 0;  // 0 without an exponent
            bool exponent_negative = false;
            bool negative = false;
            // Window_Of's masks for the window where it lies now, made when the shape is
            // measured and again when the window moves.
            std::uint64_t prefix_mask = 0;
            std::uint64_t before_point = 0;
            std::uint64_t in_window = 0;
            std::uint32_t form = 0;  // without the exponent; Unread_Form if unreadable
            std::int64_t sign = 0;   // -1 for a negative time
        };
        Time_Places time;
    };

    // Which of the 64 bytes from `p` on are what: one bit a byte.
    struct Shape_Masks {
        __m128i blocks[4];
        explicit Shape_Masks(const char* p) {
            for (unsigned k = 0; k < 4; ++k) {
                blocks[k] =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t{16} * k));
            }
        }
        template <typename Test>
        std::uint64_t Of(Test test) const {
            std::uint64_t mask = 0;
            for (unsigned k = 0; k < 4; ++k) {
                mask |= static_cast<std::uint64_t>(
                            static_cast<unsigned>(_mm_movemask_epi8(test(blocks[k]))))
                        << (16 * k);
            }
            return mask;
        }
        std::uint64_t Equal(char c) const {
            const __m128i wanted = _mm_set1_epi8(c);
            return Of([&](__m128i bytes) { return _mm_cmpeq_epi8(bytes, wanted); });
        }
        std::uint64_t Digits() const { return Of(Is_Digit); }
    };

    static __m128i Is_Digit(__m128i bytes);
    static std::uint64_t Low_Bits(unsigned count);
    static std::uint64_t Bits_Between(unsigned first, unsigned end);
    static std::uint64_t Short_Low_Bits(unsigned count);

    // Where a shaped line's time and value fields start and end, and whether more follow.
    struct Shape_Columns {
        std::array<unsigned, 2> time{};
        std::array<unsigned, 2> value{};
        bool more_fields = false;
    };

    [[gnu::always_inline]] bool Blank_Separated_Columns(const char* p, const Shape_Masks& masks,
                                                        unsigned line_text_end,
                                                        Shape_Columns& columns) const;

    [[gnu::always_inline]] bool Separated_Columns(std::uint64_t separators, unsigned line_text_end,
                                                  Shape_Columns& columns) const;

    bool Measure_Plain_Line(const char* p, Line_Shape& shape) const;

    static bool Matches(const char* p, const Line_Shape& shape);

    unsigned Shaped_Value_Bits(const char* line, const Line_Shape& shape) const;

    unsigned Kept_Digits_Bits(std::uint64_t mantissa,
                              const Value_Conditions::Decimal_Bounds& bounds, bool negative,
                              bool truncated, const char* line, const Field_Places& places) const;

    [[gnu::noinline]] unsigned Converted_Value_Bits(const char* line,
                                                    const Field_Places& places) const;

    // The byte maps of the lines without a shape, filled a stretch at a time
    // (scan_byte_maps.h).
    void Start_Byte_Maps(const char* from);
    void Fill_Byte_Maps(const char* from);
#if defined(__x86_64__)
    [[gnu::noinline, gnu::target("avx2")]] void Fill_Byte_Maps_Wide(const char* from);
#endif

    template <bool Wide = false>
    [[gnu::always_inline]] unsigned Read_Unshaped_Line(const char* line, Field_Places& places,
                                                       unsigned& bits);

    // The conditions of a value whose first eight digits make `digits` (Digit_Word_Bounds);
    // with `truncated`, digits that were not kept follow.
    [[gnu::always_inline]] unsigned Digit_Word_Bits(std::int64_t digits,
                                                    const Digit_Word_Bounds::Entry& entry,
                                                    bool truncated, const char* line,
                                                    const Field_Places& places) const {
        // Words and bounds are not negative, so the difference's sign is the comparison.
        const auto below = [&](std::size_t c) {
            return static_cast<unsigned>(static_cast<std::uint64_t>(digits - entry.below[c]) >> 63);
        };
        const auto equal = [&](std::size_t c) {
            return static_cast<unsigned>(digits == entry.near[c]);
        };
        if (truncated && (equal(0) | equal(1) | equal(2)) != 0) [[unlikely]] {
            return Converted_Value_Bits(line, places);
        }
        return (below(0) | below(1) << 1 | below(2) << 2) ^ entry.flip;
    }

    // A line read from a shape, until the run ends and the ring of kept fields gets it.
    struct Shaped_Line {
        const char* line = nullptr;
        Field_Places places;
        std::string_view Time() const {
            return {line + places.Time_Start(), Length(places.Time_Start(), places.Time_End())};
        }
        std::string_view Value() const {
            return {line + places.Value_Start(), Length(places.Value_Start(), places.Value_End())};
        }
        static std::size_t Length(unsigned start, unsigned end) {
            return static_cast<std::size_t>(end - start);
        }
    };
    using Shaped_Lines = std::array<Shaped_Line, 8>;
    static constexpr std::uint64_t Lines_Per_Shape = 4;

    const Line_Shape* Matching_Shape(const char* line, unsigned& newest, std::uint64_t now);

    const Line_Shape* Measured_Shape(const char* line, unsigned& newest, std::uint64_t now);

    std::uint64_t Read_Shaped_Lines(const char*& p, const char* limit);
    template <bool Both, bool Track>
    std::uint64_t Read_Shaped_Lines_Of(const char*& p, const char* limit);

    // Where a run of lines without a shape stands: what its loop takes and gives back, in one
    // place, so that the loop holds one pointer to it and not one to each.
    struct Unshaped_Run_Position {
        const char* line;
        const char* limit;
        std::uint64_t first_field;
        std::uint64_t records;
        std::uint64_t window;
        Shaped_Lines* recent;
    };

    template <bool Both, bool Track>
    void Read_Unshaped_Run(Unshaped_Run_Position& run);

    // The same loop compiled for processors with AVX2 and BMI2 as well: vector compares 32
    // bytes at a time and shifts by any register take a fifth of its instructions away.
#if defined(__x86_64__)
    static bool Wide_Instructions();
    template <bool Both, bool Track>
    [[gnu::noinline, gnu::target("avx2,bmi,bmi2")]] void Read_Unshaped_Run_Wide(
        Unshaped_Run_Position& run);
#endif
    template <bool Both, bool Track>
    [[gnu::noinline]] void Read_Unshaped_Run_Plain(Unshaped_Run_Position& run);

    template <bool Wide, bool Both, bool Track>
    [[gnu::always_inline]] void Unshaped_Run(Unshaped_Run_Position& run);

    struct Step_State;  // what the time steps have shown (below)

    template <bool Both, bool Track>
    [[gnu::always_inline]] void Keep_Run_Line(const char*& line, Field_Places places, unsigned bits,
                                              unsigned length, std::uint64_t first_field,
                                              std::uint64_t& records, std::uint64_t& window,
                                              Shaped_Lines& recent, const Line_Shape* shape,
                                              Step_State& steps);

    [[gnu::noinline]] void Add_Shaped_Candidate(std::uint64_t first_field, std::uint64_t record,
                                                const Shaped_Lines& recent);

    // When line shapes are measured and where runs of them may read (scan_shape_schedule.h).
    bool May_Measure_Shape(std::uint64_t shaped_lines);
    const char* Shaped_Lines_Limit() const;
    bool May_Read_Shaped_Lines(const char* p) const;
#endif

    bool Read_Fast_Line(const char*& p, int time_column, int value_column, int last_needed);

    // --- steps between the records' times ------------------------------------------------

    // A time read from its kept digits (Decimal_Text::Kept_Digits): the double of those digits,
    // and how far the time read exactly may lie from it, 0 where they are all its digits (then
    // it is that double: one correctly rounded operation on two exact numbers, as the exact
    // reading rounds).
    struct Quick_Time {
        double value = 0.0;
        double error = 0.0;
    };
    static constexpr std::array<double, 23> Exact_Powers = {
        1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

    static bool Quick_Time_From(const Decimal_Text& number, Quick_Time& time);

    Quick_Time Quick_Time_Of(std::string_view text) const;

    // A time as the reading tells its steps: eight of its digits (`window_first_` on, from its
    // first, zeros included, zeros past its end) as a number, `window`, and what lies before
    // them, `prefix`: the bytes of its first digits (and point), and its form (`form`: where
    // its point is, its sign and exponent, where the window lies). Two times of the same form
    // and prefix step by the difference of their windows, in places of the window's last digit,
    // give or take one for the digits dropped after it. The window is placed where the steps
    // of the piece change the digits, so that they seldom carry past it. `form` is Unread_Form
    // for a time read otherwise (no number, a long integer part, a far exponent).
    static constexpr std::uint32_t Unread_Form = ~std::uint32_t{0};
    struct Window_Time {
        std::uint64_t prefix = 0;
        std::int64_t window = 0;  // negative for a negative time
        std::uint32_t form = Unread_Form;
    };

    [[gnu::always_inline]] Window_Time Window_Of(const char* p, unsigned length, unsigned point,
                                                 bool negative, int written_exponent) const;

    static int Units_Exponent(std::uint32_t form);

    unsigned Window_First_For(std::uint32_t form) const;

#if defined(__SSE2__)
    [[gnu::noinline]] void Prepare_Time_Window(Line_Shape::Time_Places& form) const;

    template <class Texts>
    [[gnu::always_inline]] void Track_Line_Time(const char* line, const Field_Places& places,
                                                const Line_Shape* shape, std::uint64_t field,
                                                const Texts& texts, Step_State& steps);
#endif

    Window_Time Text_Window(std::string_view text) const;

    // The step from the time before (`before_text`) to this one (field `field`) is listed
    // unless it surely went forward and is no longer than the piece's usual steps allow (its
    // least step times the halfway between 1 and the gap factor): so the bound of the steps
    // not listed stays near the usual interval, and few steps are read exactly. Most steps are
    // told by the difference of the windows: a time whose window ends by its 15th digit lies
    // within 0.12 places of its double, so a difference of d (at least 2) is a step forward of
    // at most d + 2 places, the times' dropped digits and every rounding counted.
    //
    // What the steps have shown, in few words so that the runs keep it in registers: the last
    // time's window and prefix (Stale_Prefix when its form is not the one steps are told in),
    // and the most and the most allowed of the steps told, in places of units_form's.
    static constexpr std::uint64_t Stale_Prefix = ~std::uint64_t{0};
    struct Step_State {
        std::uint64_t last_prefix = Stale_Prefix;
        std::int64_t last_window = 0;
        std::uint32_t units_form = Unread_Form;
        std::int64_t most_units = 0;
        std::int64_t list_above_units = 0;
    };

    template <class Texts>
    [[gnu::always_inline]] void Track_Time(const Window_Time& time, const Texts& texts,
                                           std::uint64_t field, Step_State& steps);

    static double Power_Of_Ten(int exponent);

    void Flush_Units();

    void Set_Units(std::uint32_t form);
    void Set_Unit_Limits();

    [[gnu::noinline]] void Track_Step_Exactly(std::string_view before_text, std::string_view text,
                                              std::uint64_t field, const Window_Time& read);

    [[gnu::noinline]] void List_Step(std::string_view before_text, std::string_view text,
                                     std::uint64_t field);

    // --- records ---------------------------------------------------------------------------

    struct Kept_Field {
        std::string_view text;
        const char* start = nullptr;
    };

    double Value_Of(std::string_view text) const;

    void Keep_Field(std::string_view text, const char* start);
    bool Confirms_Falling(std::string_view stepped);

    void Add_Value_Bits(std::uint64_t i, unsigned bits);

    template <class Text_Of>
    [[gnu::noinline]] void Add_Crossing(const Piece_Candidate& candidate, const Text_Of& text_of);

    void Record_Time_Field(std::string_view text, const char* start);
    void Record_Value_Field(std::string_view text, const char* start, const Decimal_Text& number);

    bool Record_Field(std::string_view text, const char* start, bool is_number_required, int column,
                      const Decimal_Text* measured = nullptr);

    static bool Completes_Window(std::uint64_t bits);
    static bool Completes_Falling_Window(std::uint64_t bits);
    template <bool Both>
    static bool Completes_Any_Window(std::uint64_t bits);

    void Gather(std::uint64_t value_field);

    std::string Record_Place(int column) const {
        if (setup_.layout.records == Layout::Records::Lines) {
            return "Line {line} of \"" + setup_.path + "\", column " + std::to_string(column);
        }
        return "Record {record} of \"" + setup_.path + "\"";
    }

    void Fail(Analysis_Error::Kind kind, std::string message) {
        out_.end = Piece_Result::End::Failed;
        out_.error_kind = kind;
        out_.error_message = std::move(message);
        out_.error_field = out_.fields;
        out_.error_line = out_.lines;
        failed_ = true;
    }

    // A byte order mark at the capture's start. UTF-8's (as Excel's "CSV UTF-8" writes) is no
    // part of the first field and is passed over. After UTF-16's the capture is read no
    // further: as bytes its text would be fields of garbage, and the run would end on some
    // record far from the cause. True when the scan stops here.
    bool Stopped_At_Byte_Order_Mark() {
        if (state_.offset != 0) return false;
        const std::string_view start(base_, static_cast<std::size_t>(end_ - base_));
        // Bytes that may yet grow into a mark wait for more.
        const auto may_grow_into = [&](std::string_view mark) {
            return !start.empty() && start.size() < mark.size() && mark.starts_with(start);
        };
        if (!final_ &&
            (may_grow_into(Utf8_Byte_Order_Mark) || may_grow_into(Utf16_Byte_Order_Marks[0]) ||
             may_grow_into(Utf16_Byte_Order_Marks[1]))) {
            Stop(Piece_Result::End::Need_More, base_, true);
            return true;
        }
        if (start.starts_with(Utf8_Byte_Order_Mark)) {
            base_ += Utf8_Byte_Order_Mark.size();
            state_.offset = Utf8_Byte_Order_Mark.size();
            return false;
        }
        if (!Starts_With_Utf16_Mark(start)) return false;
        Fail(Analysis_Error::Kind::Bad_Record,
             "The capture file \"" + setup_.path +
                 "\" is UTF-16 text (it starts with a UTF-16 byte order mark): save it as UTF-8 "
                 "or ASCII text and open it again.");
        out_.next = state_;
        return true;
    }

    void Fail_Not_A_Number(std::string_view text, int column, bool is_value) {
        Fail(Analysis_Error::Kind::Bad_Record,
             Record_Place(column) + " (the " + (is_value ? "value" : "time") + ") holds " +
                 (text.empty() ? std::string("nothing") : Quoted_For_Message(text)) +
                 ", which is not a number.");
    }

    void Stop(Piece_Result::End end, const char* at, bool line_start) {
        out_.end = end;
        out_.next = state_;
        out_.next.offset = Offset(at);
        out_.next.field_parity =
            static_cast<unsigned>((state_.field_parity + out_.fields + pending_blanks_) & 1U);
        out_.next_is_line_start = line_start;
        out_.blank_suffix = pending_blanks_;
    }

    // Blank lines held back turn into empty fields once something follows them.
    bool Flush_Blank_Lines() {
        for (; pending_blanks_ > 0; --pending_blanks_) {
            if (!Record_Field({}, nullptr, false, 0)) return false;
        }
        return true;
    }

    void Run_Field_Pairs() {
        const char* p = base_;
        bool line_start = true;
        if (state_.skip != Grammar_State::Skip::None) {
            p = Skip_Rest_Of_Long_Field(p, line_start);
            if (p == nullptr) return;
        }
        for (;;) {
            if (line_start && state_.header_left == 0 && Offset(p) >= stop_at_) {
                Stop(Piece_Result::End::Reached, p, true);
                return;
            }
            const bool in_header = state_.header_left > 0;
            if (!in_header && pending_blanks_ == 0 && !setup_.gather_outline &&
                ((state_.field_parity + out_.fields) & 1U) == 0) {
#if defined(__SSE2__)
                if (May_Read_Shaped_Lines(p) && Read_Shaped_Lines(p, Shaped_Lines_Limit()) > 0) {
                    line_start = true;
                    continue;
                }
#endif
                if (Read_Fast_Pair(p)) {
                    if (failed_) return;
                    line_start = true;
                    continue;
                }
            }
            Field field;
            Decimal_Text number;
            if (!in_header && pending_blanks_ == 0 && Read_Number_Field(p, field, number)) {
                if (!Record_Field(field.text, field.start, false, 0, &number)) return;
                field.kind = Field::Kind::Number;
            } else {
                field = Read_Field(p);
            }
            switch (field.kind) {
                case Field::Kind::Number:
                    break;
                case Field::Kind::None:
                    Stop(Piece_Result::End::Finished, end_, false);
                    return;
                case Field::Kind::Incomplete:
                    Stop(Piece_Result::End::Need_More, p, line_start);
                    return;
                case Field::Kind::Blank_Line: {
                    const char* after = Past_Line_End(field.next);
                    if (after == nullptr) {
                        Stop(Piece_Result::End::Need_More, p, line_start);
                        return;
                    }
                    if (in_header) {
                        --state_.header_left;
                    } else {
                        ++pending_blanks_;
                        ++out_.lines;
                    }
                    p = after;
                    line_start = true;
                    continue;
                }
                case Field::Kind::Long:
                    if (!Long_Field(field, in_header)) return;
                    if (field.next == nullptr) {
                        // The rest of the field is beyond these bytes: pass it over from there.
                        Stop(Piece_Result::End::Need_More, end_, false);
                        out_.next.skip = field.quoted ? Grammar_State::Skip::Quoted
                                                      : Grammar_State::Skip::Unquoted;
                        return;
                    }
                    break;
                case Field::Kind::Text:
                case Field::Kind::Empty:
                    if (in_header) {
                        state_.header_left -= static_cast<std::int64_t>(pending_blanks_) + 1;
                        pending_blanks_ = 0;
                        if (state_.header_left < 0) state_.header_left = 0;
                    } else {
                        if (!Flush_Blank_Lines()) return;
                        if (!Record_Field(field.text, field.start, false, 0)) return;
                    }
                    break;
            }
            p = field.next;
            line_start = false;
            if (field.ends_line) {
                const char* after = Past_Line_End(p);
                if (after == nullptr) {
                    // The field is read; only its CR's LF may still come.
                    Stop(Piece_Result::End::Need_More, p + 1, false);
                    out_.next.skip = Grammar_State::Skip::Line_Feed;
                    return;
                }
                if (!in_header) ++out_.lines;
                p = after;
                line_start = true;
            }
        }
    }

    // A field longer than Max_Field_Length: as text it reads as 0, as a number it is an error.
    bool Long_Field(const Field& field, bool in_header) {
        if (in_header) {
            state_.header_left -= static_cast<std::int64_t>(pending_blanks_) + 1;
            pending_blanks_ = 0;
            if (state_.header_left < 0) state_.header_left = 0;
            return true;
        }
        if (!Flush_Blank_Lines()) return false;
        if (Reads_Like_Number_Start(field.text, decimal_point_)) {
            const bool is_value = ((state_.field_parity + out_.fields) & 1U) != 0;
            Fail(Analysis_Error::Kind::Out_Of_Range,
                 Record_Place(0) + ": the " + (is_value ? "value" : "time") +
                     " field at byte offset " + std::to_string(Offset(field.text.data())) +
                     " is a number more than 1 MiB long.");
            return false;
        }
        // Long text reads as 0, a field that is not a number.
        return Record_Field({}, field.start, false, 0);
    }

    // Goes on past the rest of a long field (or the LF of a CR that ended the last piece);
    // nullptr when the bytes ran out first. Sets `line_start` when it stops at a line start.
    const char* Skip_Rest_Of_Long_Field(const char* p, bool& line_start) {
        Grammar_State::Skip skip = state_.skip;
        state_.skip = Grammar_State::Skip::None;
        line_start = false;
        auto ran_out = [&](const char* at, Grammar_State::Skip left) -> const char* {
            if (final_) {
                Stop(Piece_Result::End::Finished, end_, false);
            } else {
                Stop(Piece_Result::End::Need_More, at, false);
                out_.next.skip = left;
            }
            return nullptr;
        };
        if (skip == Grammar_State::Skip::Line_Feed) {
            if (p == end_ && !final_) return ran_out(p, skip);
            if (p < end_ && *p == '\n') ++p;
            line_start = true;
            return p;
        }
        if (skip == Grammar_State::Skip::Quoted) {
            const void* close = std::memchr(p, '"', static_cast<std::size_t>(end_ - p));
            if (close == nullptr) return ran_out(end_, skip);
            p = static_cast<const char*>(close) + 1;
            skip = Grammar_State::Skip::After_Quote;
        }
        if (skip == Grammar_State::Skip::After_Quote) {
            while (p < end_ && classes_(*p) == Blank) ++p;
            if (p == end_) return ran_out(p, skip);
            const std::uint8_t c = classes_(*p);
            if (c != Separator && c != Line_Feed && c != Carriage_Return) return p;
        } else {
            while (p < end_) {
                const std::uint8_t c = classes_(*p);
                if (c == Separator || c == Line_Feed || c == Carriage_Return) break;
                ++p;
            }
            if (p == end_) return ran_out(p, skip);
        }
        if (classes_(*p) == Separator) return p + 1;
        const char* after = Past_Line_End(p);
        if (after == nullptr) return ran_out(p + 1, Grammar_State::Skip::Line_Feed);
        ++out_.lines;
        line_start = true;
        return after;
    }

    static std::uint64_t Line_Ends_In(const char* from, const char* to) {
        std::uint64_t count = 0;
        for (const char* p = from; p < to; ++p) {
            if (*p == '\n' || (*p == '\r' && (p + 1 == to || p[1] != '\n'))) ++count;
        }
        return count;
    }

    // A line layout, line by line: the header, then lines read from their shapes or the fast
    // way where they can be, the others by the general reading.
    void Run_Lines() {
        const Layout& layout = setup_.layout;
        const Line_Columns columns{layout.time_column, layout.value_column,
                                   std::max(layout.time_column, layout.value_column)};
        const char* p = base_;
        for (;;) {
            // A line start.
            if (state_.header_left > 0) {
                if (!Skip_Header_Line(p)) return;
                continue;
            }
            if (Offset(p) >= stop_at_) {
                Stop(Piece_Result::End::Reached, p, true);
                return;
            }
#if defined(__SSE2__)
            // Lines of a time and a value column read from their shapes (with a sample interval
            // the time comes from the record's number, which shapes do not give).
            if (columns.time >= 1 && May_Read_Shaped_Lines(p) &&
                Read_Shaped_Lines(p, Shaped_Lines_Limit()) > 0) {
                continue;
            }
#endif
            if (!setup_.gather_outline &&
                Read_Fast_Line(p, columns.time, columns.value, columns.last_needed)) {
                if (failed_) return;
                continue;
            }
            if (!Read_General_Line(p, columns)) return;
        }
    }

    struct Line_Columns {
        int time = 0;  // 0: no time column
        int value = 0;
        int last_needed = 0;
    };

    // One header line passed over from `p`; false where the piece stopped.
    [[gnu::always_inline]] bool Skip_Header_Line(const char*& p) {
        const char* q = p;
        while (q < end_ && *q != '\n' && *q != '\r') ++q;
        if (q == end_) {
            if (final_ && q > p) {
                // A last header line without its line end is a header line still.
                --state_.header_left;
                p = q;
            }
            Stop(final_ ? Piece_Result::End::Finished : Piece_Result::End::Need_More, p, true);
            if (!final_ && static_cast<std::size_t>(q - p) > Max_Field_Length) {
                Fail(Analysis_Error::Kind::Bad_Record,
                     "A header line of \"" + setup_.path +
                         "\" is longer than 1 MiB: is the number of header lines right?");
            }
            return false;
        }
        const char* after = Past_Line_End(q);
        if (after == nullptr) {
            Stop(Piece_Result::End::Need_More, p, true);
            return false;
        }
        --state_.header_left;
        p = after;
        return true;
    }

    // What the columns of a line hold, as far as they were read.
    struct Line_Walk {
        std::string_view time_text;
        std::string_view value_text;
        int column = 1;  // the columns the line has
        bool incomplete = false;
        const char* at = nullptr;  // its line end (or the end of the bytes)
    };

    // The fields of the line whose first field starts at `q`, up to its line end.
    [[gnu::always_inline]] Line_Walk Walk_Columns(const char* q,
                                                  const Line_Columns& columns) const {
        Line_Walk walk;
        walk.at = q;
        for (;;) {
            const Field field = Read_Field(walk.at);
            if (field.kind == Field::Kind::Incomplete || field.kind == Field::Kind::Long) {
                walk.incomplete = true;
                return walk;
            }
            if (walk.column == columns.time) walk.time_text = field.text;
            if (walk.column == columns.value) walk.value_text = field.text;
            walk.at = field.kind == Field::Kind::None ? end_ : field.next;
            if (field.kind == Field::Kind::None || field.kind == Field::Kind::Blank_Line ||
                field.ends_line || walk.at == end_) {
                // A separator that ends the capture opens one more column, an empty one.
                if (walk.at == end_ && final_ && field.ends_at_separator) ++walk.column;
                return walk;
            }
            if (spaces_separate_) {
                while (walk.at < end_ && classes_(*walk.at) == Blank) ++walk.at;
                if (walk.at == end_) {
                    if (!final_) walk.incomplete = true;
                    return walk;
                }
                if (classes_(*walk.at) == Line_Feed || classes_(*walk.at) == Carriage_Return) {
                    return walk;
                }
            }
            ++walk.column;
        }
    }

    // A line by the general reading, from `p`: a blank line, or a record of the chosen
    // columns; false where the piece stopped or failed.
    [[gnu::always_inline]] bool Read_General_Line(const char*& p, const Line_Columns& columns) {
        const char* line = p;
        const char* q = p;
        while (q < end_ && classes_(*q) == Blank) ++q;
        if (q == end_) {
            Stop(final_ ? Piece_Result::End::Finished : Piece_Result::End::Need_More, line, true);
            return false;
        }
        if (classes_(*q) == Line_Feed || classes_(*q) == Carriage_Return) {
            const char* after = Past_Line_End(q);
            if (after == nullptr) {
                Stop(Piece_Result::End::Need_More, line, true);
                return false;
            }
            ++out_.lines;  // a blank line: no record
            p = after;
            return true;
        }
        Line_Walk walk = Walk_Columns(q, columns);
        const char* after = nullptr;
        if (!walk.incomplete) {
            if (walk.at == end_) {
                if (!final_) walk.incomplete = true;
                after = end_;
            } else {
                after = Past_Line_End(walk.at);
                if (after == nullptr) walk.incomplete = true;
            }
        }
        if (walk.incomplete) {
            if (static_cast<std::size_t>(end_ - line) > Max_Field_Length) {
                Fail(Analysis_Error::Kind::Bad_Record,
                     "Line {line} of \"" + setup_.path +
                         "\" is longer than 1 MiB: is the separator right?");
                out_.next = state_;
                out_.next.offset = Offset(line);
                return false;
            }
            Stop(Piece_Result::End::Need_More, line, true);
            return false;
        }
        if (walk.column < columns.last_needed) {
            const bool missing_value = walk.column < columns.value;
            Fail(Analysis_Error::Kind::Bad_Record,
                 "Line {line} of \"" + setup_.path + "\" has " + std::to_string(walk.column) +
                     (walk.column == 1 ? " column" : " columns") + "; the " +
                     (missing_value ? "value" : "time") + " is expected in column " +
                     std::to_string(missing_value ? columns.value : columns.time) + ".");
            return false;
        }
        if (columns.time > 0) {
            if (!Record_Field(walk.time_text, line, true, columns.time)) return false;
        } else {
            // The time follows from the record's number, which only the joiner knows.
            if (!Record_Field("0", line, false, 0)) return false;
        }
        if (!Record_Field(walk.value_text, line, true, columns.value)) return false;
        // Line ends inside quoted fields are lines of the file too, for the messages.
        if (std::memchr(line, '"', static_cast<std::size_t>(walk.at - line)) != nullptr) {
            out_.lines += Line_Ends_In(line, walk.at);
        }
        ++out_.lines;
        p = after;
        return true;
    }

    void Finish_Tail() {
        if (outline_open_) out_.outline.push_back(bucket_);
        Flush_Units();
        const std::uint64_t kept = out_.fields;
        const std::uint64_t count = std::min<std::uint64_t>(kept, Piece_Result::Edge_Fields);
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint64_t field = kept - count + k;
            out_.tail[Piece_Result::Edge_Fields - count + k] =
                Value_Of(ring_[field & Ring_Mask].text);
        }
        if (failed_) {
            out_.next = state_;
            out_.blank_suffix = 0;
        }
    }

    static constexpr std::uint64_t Ring_Mask = 15;
    const char* base_;
    const char* end_;
    bool final_;
    std::uint64_t stop_at_;
    const Grammar_Setup& setup_;
    Byte_Classes classes_;
    char decimal_point_;
    bool spaces_separate_;
    bool doubled_quotes_;  // a doubled quote inside quotes is one quote of the text
    char separator_;
    Piece_Result& out_;
    Grammar_State state_;
    std::array<Kept_Field, Ring_Mask + 1> ring_{};
    std::uint64_t window_bits_ = 0;
    // The last time field read, and what the steps of this piece have shown so far: in
    // seconds, and in places of the window's last digit for the steps told by their digits.
    Step_State steps_;
    std::string_view last_time_text_;
    double least_step_ = std::numeric_limits<double>::infinity();
    double list_above_ = setup_.time_step_limit;
    unsigned window_first_ = 5;
    std::uint64_t pending_blanks_ = 0;
    bool failed_ = false;
    bool outline_open_ = false;
#if defined(__SSE2__)
    // Exporters' lines take a few shapes (a sign, an exponent's sign): the last four are kept.
    static constexpr unsigned Shape_Slots = 4;
    std::array<Line_Shape, Shape_Slots> shapes_{};
    // The columns of the time and the value that line shapes read.
    int shape_time_column_ =
        setup_.layout.records == Layout::Records::Lines ? setup_.layout.time_column : 1;
    int shape_value_column_ =
        setup_.layout.records == Layout::Records::Lines ? setup_.layout.value_column : 2;
    // A line layout passes over the columns after those it reads; in the capture's own layout
    // a third field moves the pairing.
    bool further_columns_ = setup_.layout.records == Layout::Records::Lines;
    // Lines without a shape are read only as a time and a value, in this order.
    bool unshaped_lines_ = shape_time_column_ == 1 && shape_value_column_ == 2;
    unsigned newest_shape_ = 0;
    std::array<std::uint64_t, Shape_Slots> shape_left_at_{};  // when each stopped being newest
    unsigned plain_backoff_ = 0;
    unsigned plain_lines_skipped_ = 0;
    std::uint64_t shaped_lines_ = 0;  // lines read from shapes, before the current run
    std::uint64_t shaped_lines_at_measure_ = 0;
    unsigned shapes_measured_ = 0;
    unsigned measure_pause_ = 0;
    unsigned measure_pause_left_ = 0;
    // Bit maps of a stretch of the piece, a 64-bit word for each 64 bytes from `base`.
    struct Byte_Maps {
        static constexpr unsigned Words = 16;
        using Map = std::array<std::uint64_t, Words>;
        const char* base = nullptr;
        const char* refill_at = nullptr;  // a line starting here may reach past the maps
        unsigned words = 0;               // filled
        Map ends;                         // separators and line feeds
        Map non_digits;
        Map points;  // the decimal point's bytes
    };
    Byte_Maps maps_;
#endif
    Signal_Bucket bucket_;
};

}  // namespace
}  // namespace kiravo
