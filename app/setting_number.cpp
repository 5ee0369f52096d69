#include "app/setting_number.h"

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"

namespace kiravo {

std::optional<double> Setting_Number(const QString& text) {
    try {
        return Read_Setting_Number(text.toStdString(), "setting", User_Decimal_Point());
    } catch (const Analysis_Error&) {
        return std::nullopt;
    }
}

}  // namespace kiravo
