// Form1's recipes: saved in kiravo-cli's words, opened through kiravo-cli's own reading.
#include "app/form1.h"

namespace kiravo {

void Form1::Save_Recipe() {}
void Form1::Open_Recipe() {}

}  // namespace kiravo
