// The 300-control layout the toolkit's benchmarks build and paint.
#pragma once

#include <string>

namespace bench_layouts {

// 1 root + 30 rows + 30 x 9 cells = 301 controls, with the attributes real layouts carry.
inline std::string Layout300() {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"800,600\" caption=\"0,0,0,30\">"
      "<Font name=\"Sans\" size=\"12\"/><Default name=\"Button\" value=\"height=&quot;24&quot;\"/>"
      "<VerticalLayout name=\"body\" inset=\"4,4,4,4\" childpadding=\"2\">";
  for (int row = 0; row < 30; ++row) {
    xml += "<HorizontalLayout name=\"row" + std::to_string(row) + "\" height=\"20\" childpadding=\"3\">";
    for (int cell = 0; cell < 9; ++cell) {
      // Row 2, cell 5 becomes "c2_5"; since 5 % 3 is 2, it is an Edit.
      const std::string name = "c" + std::to_string(row) + "_" + std::to_string(cell);
      // Nine cells in a row give three of each kind, so the whole layout has 90 labels, 90 buttons
      // and 90 edits.
      switch (cell % 3) {
        case 0:
          xml += "<Label name=\"" + name + "\" text=\"Label text\" textcolor=\"#FF102030\" endellipsis=\"true\"/>";
          break;
        case 1:
          // The image attribute holds its own file and corner settings in single quotes, because
          // double quotes would end the XML attribute.
          xml += "<Button name=\"" + name + "\" text=\"OK\" width=\"60\" normalimage=\"file='btn.png' corner='2,2,2,2'\"/>";
          break;
        default:
          xml += "<Edit name=\"" + name + "\" maxchar=\"64\" bkcolor=\"#FFFFFFFF\"/>";
          break;
      }
    }
    xml += "</HorizontalLayout>";
  }
  // Closes the two elements opened before the loop; each row has already closed itself.
  return xml + "</VerticalLayout></Window>";
}

}  // namespace bench_layouts
