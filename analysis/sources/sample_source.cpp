#include "analysis/sources/sample_source.h"

#include "analysis/sources/sample_values.h"

namespace kiravo {

std::size_t Sample_Bytes(Sample_Kind kind) {
    switch (kind) {
        case Sample_Kind::Int8:
            return 1;
        case Sample_Kind::Int16:
            return 2;
        case Sample_Kind::Int32:
        case Sample_Kind::Float32:
            return 4;
        case Sample_Kind::Float64:
            return 8;
    }
    return 1;
}

double Sample_Value(double raw, const Source_Info& info) {
    return Value_Of_Raw(raw, info);
}

double Sample_Time(std::uint64_t index, const Source_Info& info) {
    return Time_Of_Sample(index, info);
}

}  // namespace kiravo
