#pragma once

// The scanner that reads one piece of a capture by the field grammar: its state, its working
// types and its members. Each tier defines its members in a unit of its own, included after
// this class by piece_scan.cpp alone: the grammar's core (scan_grammar_core.h), the fast
// fields (scan_fast_lines.h), the line shapes (scan_line_shapes.h, scan_shape_schedule.h), the
// lines without a shape (scan_unshaped_lines.h, scan_byte_maps.h), the values' conditions
// from their digits (scan_digit_conditions.h), the time steps (scan_time_steps.h), and the record
// sink they all hand records to (scan_record_sink.h).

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
#include "analysis/read/digit_word_bounds.h"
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

    // The grammar's core (scan_grammar_core.h): fields, quotes, line ends, failures, and the
    // general reading that drives each layout.
    Field Read_Field(const char* p) const;
    const char* Closing_Quote(const char* open, bool& undecided) const;
    Field Read_Quoted(Field& field, const char* p) const;
    Field Finish_Delimiter(Field& field, const char* q) const;
    const char* Past_Line_End(const char* p) const;
    bool Read_Number_Field(const char* p, Field& field, Decimal_Text& number) const;
    Failure Field_Failure(Failure_Cause in_record, Failure_Cause in_line, int column,
                          bool is_value) const;
    void Fail(Analysis_Error::Kind kind, Failure failure);
    void Fail(Analysis_Error::Kind kind, Failure_Cause cause);
    bool Stopped_At_Byte_Order_Mark();
    void Fail_Not_A_Number(std::string_view text, int column, bool is_value);
    void Fail_Beyond_Range(std::string_view text, int column, bool is_value);
    void Fail_Long_Number(const char* at, bool is_value);
    void Fail_Too_Few_Columns(int columns, bool missing_value, int expected_column);
    void Stop(Piece_Result::End end, const char* at, bool line_start);
    bool Flush_Blank_Lines();
    void Run_Field_Pairs();
    bool Long_Field(const Field& field, bool in_header);
    const char* Skip_Rest_Of_Long_Field(const char* p, bool& line_start);
    static std::uint64_t Line_Ends_In(const char* from, const char* to);
    void Run_Lines();

    struct Line_Columns {
        int time = 0;  // 0: no time column
        int value = 0;
        int last_needed = 0;
    };

    [[gnu::always_inline]] bool Skip_Header_Line(const char*& p);

    // What the columns of a line hold, as far as they were read.
    struct Line_Walk {
        std::string_view time_text;
        std::string_view value_text;
        int column = 1;  // the columns the line has
        bool incomplete = false;
        const char* at = nullptr;  // its line end (or the end of the bytes)
    };

    [[gnu::always_inline]] Line_Walk Walk_Columns(const char* q, const Line_Columns& columns) const;
    [[gnu::always_inline]] bool Read_General_Line(const char*& p, const Line_Columns& columns);
    void Finish_Tail();

    // The fast fields (scan_fast_lines.h).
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
    bool Read_Fast_Line(const char*& p, int time_column, int value_column, int last_needed);

    // The line shapes (scan_line_shapes.h), when they are measured (scan_shape_schedule.h),
    // the lines without a shape (scan_unshaped_lines.h) and their byte maps (scan_byte_maps.h).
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
        // What each byte of a matching line may be: from `lowest` to `lowest` + `range`, a
        // digit where the shape has one, the shape's own byte elsewhere, anything after its
        // line end. (A shape not measured ends at byte 0 and allows only a NUL there: no line
        // matches it.)
        alignas(16) std::array<std::uint8_t, Shape_Bytes> lowest{};
        alignas(16) std::array<std::uint8_t, Shape_Bytes> range{};
        unsigned line_end = 0;  // the LF
        Field_Places places;
        bool negative = false;
        int exponent_offset = 0;  // the value is its digits * 10^(written exponent + this)
        unsigned exponent_start = 0;
        unsigned exponent_digits = 0;  // 0 without an exponent
        bool exponent_negative = false;
        std::uint8_t slot = 0;  // its place in the scanner's shapes
        // The value is placed against the bounds as its bytes are (Digit_Word_Bounds): its
        // text up to its last kept digit (at most fifteen digits and a point, so at most
        // sixteen bytes) as one word of the eight bytes that end there (`text_words` 1), or
        // as that low word and a high one of the eight before it, masked to its own (2),
        // each turned first byte highest. A value with an exponent (3 and 4 for one and two
        // words) takes the bounds of its exponent, made as each is first met
        // (Exponent_Text_Bounds); one without takes `text_bounds`. With `text_ties` digits
        // follow the kept ones: a value whose words equal a bound's is read exactly.
        bool text_ties = false;
        unsigned text_words = 0;
        unsigned text_bytes = 0;
        int text_word_at = 0;
        std::uint64_t text_word_mask = 0;  // of the only word, or of the high one
        Digit_Word_Bounds::Text_Bounds text_bounds{};
        // The time's mantissa and exponent places, for the steps between times.
        struct Time_Places {
            unsigned field_start = 0;  // its sign's byte, if it has one
            unsigned digits_start = 0;
            unsigned length = 0;
            unsigned point = 0;
            // The exponent's bytes from its letter on, as the key of a time takes them.
            unsigned exponent_key_start = 0;
            bool negative = false;
            // No sign and no point in the window, and no exponent: the times most shapes have,
            // told without a branch for each (made with the window's masks); and such times
            // with an exponent.
            bool plain_window = false;
            bool exponent_window = false;
            std::uint64_t exponent_key_mask = 0;
            // The key's and window's masks for the window where it lies now, made when the
            // shape is measured and again when the window moves.
            std::uint64_t prefix_mask = 0;
            std::uint64_t key_top = 0;  // Unread_Key where the window cannot lie in the time
            std::int64_t sign = 0;      // -1 for a negative time
            unsigned window_start = 0;
            std::uint32_t in_window = 0;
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
    [[gnu::always_inline]] unsigned Shaped_Value_Bits(const char* line,
                                                      const Line_Shape& shape) const;
    const Digit_Word_Bounds::Text_Bounds& Exponent_Text_Bounds(const Line_Shape& shape,
                                                               int exponent,
                                                               const char* line) const;
    [[gnu::noinline]] void Make_Exponent_Text_Bounds(std::size_t slot, int exponent,
                                                     const char* line) const;
    [[gnu::noinline]] unsigned Low_Word_Value_Bits(const char* line, const Line_Shape& shape,
                                                   const Digit_Word_Bounds::Text_Bounds& bounds,
                                                   std::int64_t high) const;
    Digit_Word_Bounds::Text_Bounds Value_Text_Bounds(const Line_Shape& shape, const char* line,
                                                     int exponent) const;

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

    // A value's conditions from its digits (scan_digit_conditions.h).
    [[gnu::noinline]] unsigned Converted_Value_Bits(const char* line,
                                                    const Field_Places& places) const;
    [[gnu::always_inline]] unsigned Digit_Word_Bits(std::int64_t digits,
                                                    const Digit_Word_Bounds::Entry& entry,
                                                    bool truncated, const char* line,
                                                    const Field_Places& places) const;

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
    // The last eight lines of a run by their records' numbers: their starts and their places
    // apart, so that each is stored at an address scaled from the number alone.
    struct Shaped_Lines {
        std::array<const char*, 8> lines{};
        std::array<Field_Places, 8> places{};
        void Keep(std::uint64_t record, const char* line, Field_Places at) {
            lines[record & 7] = line;
            places[record & 7] = at;
        }
        Shaped_Line operator[](std::uint64_t record) const {
            return {lines[record & 7], places[record & 7]};
        }
    };
    static constexpr std::uint64_t Lines_Per_Shape = 4;

    const Line_Shape* Matching_Shape(const char* line, unsigned& newest, std::uint64_t now);
    const Line_Shape* Other_Matching_Shape(const char* line, unsigned& newest, std::uint64_t now);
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

    // The record sink's for a run of lines (scan_record_sink.h).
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

    // The steps between the records' times (scan_time_steps.h).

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
    Decimal_Text Time_Decimal(std::string_view text) const;
    Quick_Time Quick_Time_Of(std::string_view text) const;

    // A time as the reading tells its steps: a key and a window. The window is four digits of
    // its mantissa as a number (the point left out, zeros past the mantissa's end), negative for
    // a negative time: the mantissa's places window_places_ + 1 to window_places_ + 4 after the
    // point (a negative window_places_ takes as many digits before it). The key is the bytes of
    // the field before the window, where the point is, and the exponent's bytes. Two times of
    // one key step by the difference of their windows, in places of the window's last digit,
    // give or take one for the digits dropped after it. The window keeps its place from the
    // point, so a time of fixed decimals keeps its key while only its last digits change; at
    // most seven bytes lie before it, so it ends by the time's 15th digit, where a time's double
    // is within 0.12 places of its digits.
    static constexpr std::uint64_t Unread_Key = ~std::uint64_t{0} - 1;  // a time read otherwise
    static constexpr std::uint64_t Stale_Key = ~std::uint64_t{0};       // no time to step from
    static constexpr unsigned Most_Key_Bytes = 7;
    static constexpr int Window_Digits = 4;
    struct Window_Time {
        std::uint64_t key = Unread_Key;
        std::uint64_t exponent_key = 0;
        std::int64_t window = 0;
        int exponent = 0;  // the written one
    };
    // A step's times as texts, and the time's field, for a step read exactly.
    struct Step_Texts {
        std::string_view before;
        std::string_view time;
        std::uint64_t field = 0;
        bool padded = false;  // 16 bytes from each text's start may be read
    };
    // Where the bytes of a time field lie, from its first byte (its sign's, if it has one).
    struct Time_Text {
        unsigned sign_bytes = 0;
        unsigned point = 0;  // the mantissa's end without one
        unsigned mantissa_end = 0;
        std::uint64_t exponent_key = 0;
        int exponent = 0;
    };
    // A time field's text as Window_Of takes it: its places, its mantissa copied and padded
    // (Window_Of reads 17 bytes) and its exponent's bytes; `read` is false for a text that is
    // no number or has more bytes than a window can lie in.
    struct Parsed_Time {
        Time_Text places;
        std::array<char, 48> padded{};
        bool read = false;
    };

    static std::int64_t Window_Value(std::uint64_t digits);
    std::uint64_t Window_Bytes(const char* p) const;
    // The byte of the field where the window starts, for a time whose point is at `point`.
    int Window_Start(unsigned point) const {
        return static_cast<int>(point) + window_start_from_point_;
    }
    std::uint64_t Window_Digits_Mask(int start, const Time_Text& text) const;
    Window_Time Window_Of(const char* t, const Time_Text& text) const;
    // The exponent of the places a window of a time with this exponent is told in.
    int Units_Exponent(int exponent) const {
        return exponent - window_places_ - Window_Digits;
    }
    int Window_Places_For(const Time_Text& text) const;
    void Place_Window(int places);
    Parsed_Time Parse_Time(std::string_view text) const;

#if defined(__SSE2__)
    [[gnu::noinline]] void Prepare_Time_Window(Line_Shape::Time_Places& form) const;
    template <class Texts>
    [[gnu::always_inline]] void Track_Line_Time(const char* line, const Field_Places& places,
                                                const Line_Shape* shape, const Texts& texts,
                                                Step_State& steps);
    [[gnu::noinline]] Window_Time Unshaped_Time_Window(const char* line, unsigned end) const;
    [[gnu::always_inline]] void Other_Shaped_Time(const char* line,
                                                  const Line_Shape::Time_Places& form,
                                                  std::uint64_t& exponent_key,
                                                  std::int64_t& window) const;
    // What the lines without a shape take from the last time read exactly, when it had no
    // exponent: where its point was, and the key's and window's masks for such a time.
    struct Unshaped_Time_Plan {
        unsigned point = 0;
        std::uint64_t prefix_mask = 0;
        std::uint64_t key_top = Unread_Key;
        unsigned window_start = 0;
        std::int64_t sign = 0;
        std::array<std::uint64_t, 64> in_window_by_end{};  // by the time's end
    };
    void Plan_Unshaped_Times(const Time_Text& text, bool negative);
#endif

    // What the steps have shown that changes from line to line, so that the runs keep it in a
    // register: the last time's window. What only a step read exactly changes lies in the
    // scanner (last_key_, last_exponent_key_, allowed_above_two_). The bound
    // of the steps told is the longest allowed (allowed_above_two_), taken when it is set: the
    // runs keep no most.
    struct Step_State {
        std::int64_t last_window = 0;
    };

    [[gnu::always_inline]] bool Tells_Step(std::uint64_t key, std::uint64_t exponent_key,
                                           std::int64_t window, Step_State& steps) const;
    template <class Texts>
    [[gnu::always_inline]] void Track_Time(std::uint64_t key, std::uint64_t exponent_key,
                                           std::int64_t window, const Texts& texts,
                                           Step_State& steps);
    static bool Same_Time_Text(const Step_Texts& texts);
    static double Power_Of_Ten(int exponent);
    bool Set_Unit_Limits();
    void Step_From(const Parsed_Time& parsed);
    [[gnu::noinline]] void Track_Step_Exactly(std::string_view before_text, std::string_view text,
                                              std::uint64_t field, bool same_key);
    [[gnu::noinline]] void List_Step(std::string_view before_text, std::string_view text,
                                     std::uint64_t field);

    // The record sink (scan_record_sink.h), which every reading hands its fields to.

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
    double list_above_ = setup_.Step_Limit();
    // Where the window lies (Place_Window), and the places the steps in steps_ are told in.
    int window_places_ = 0;
    int window_start_from_point_ = 1;
    std::uint64_t window_before_point_ = ~std::uint64_t{0};
    unsigned window_holds_point_ = 0;
    int units_exponent_ = 0;
    // How much more than 2 a step may be and still be told, and the last time's key and
    // exponent's bytes (Stale_Key when it is no time to step from in units_exponent_'s
    // places): only a step read exactly sets them, so the runs read them where they lie.
    std::uint64_t allowed_above_two_ = 0;
    std::uint64_t last_key_ = Stale_Key;
    std::uint64_t last_exponent_key_ = 0;
    std::uint64_t pending_blanks_ = 0;
    bool failed_ = false;
    bool outline_open_ = false;
#if defined(__SSE2__)
    // Exporters' lines take a few shapes (a sign, an exponent's sign): the last four are kept.
    static constexpr unsigned Shape_Slots = 4;
    std::array<Line_Shape, Shape_Slots> shapes_{};
    Unshaped_Time_Plan unshaped_time_;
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
    unsigned previous_shape_ = 0;  // the shape newest before the newest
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
#if defined(__SSE2__)
    // The text bounds of each shape's values of one word with an exponent, per exponent, and
    // which of them are made: a cache the reading of values fills.
    static constexpr std::size_t Exponent_Steps =
        Value_Conditions::Max_Exponent - Value_Conditions::Min_Exponent + 1;
    mutable std::array<std::array<Digit_Word_Bounds::Text_Bounds, Exponent_Steps>, Shape_Slots>
        exponent_text_bounds_;
    mutable std::array<std::uint64_t, Shape_Slots> exponent_text_bounds_made_{};
#endif
    // The last time a step read exactly: its bytes (copied, as a field put together does not
    // stay) and its reading.
    struct Read_Time {
        std::array<char, 32> text{};
        std::size_t length = sizeof text + 1;  // none
        Quick_Time time;
        bool Holds(std::string_view other) const {
            return other.size() == length &&
                   (length == 0 || std::memcmp(other.data(), text.data(), length) == 0);
        }
        void Keep(std::string_view read, Quick_Time reading) {
            if (read.size() > text.size()) {
                length = text.size() + 1;
                return;
            }
            if (!read.empty()) std::memcpy(text.data(), read.data(), read.size());
            length = read.size();
            time = reading;
        }
    };
    Read_Time last_read_;
};

}  // namespace
}  // namespace kiravo
