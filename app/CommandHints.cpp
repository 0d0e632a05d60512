#include "app/CommandHints.h"

namespace command_hints {

namespace {

// The element a command acts on, as the sentence names it: the panel's kind, but a device of any
// sort.
std::string ElementName(int kind) {
  if (kind == 7) return "控制设备";
  const std::string name = PanelKindName(kind);
  return name.empty() ? "元素" : name;
}

}  // namespace

std::string PanelKindName(int kind) {
  switch (kind) {
    case 0: return "节点";
    case 1: return "节点连接";
    case 2: return "节段";
    case 3: return "车道组";
    case 6: return "检测器";
    case 7: return "VMS与控制设备";
    case 8: return "交通小区";
    default: return {};
  }
}

std::string SelectFirst(int kind, const std::string& action) {
  const std::string element = ElementName(kind);
  // A lane group is picked through the segment that holds it.
  const std::string click = kind == 3 ? "再在图中单击它所在的节段" : "再在图中单击它";
  return "请先选择要" + action + "的" + element + ": 在控制面板的“选择”栏中选“" + PanelKindName(kind) + "”, " + click +
         " (或在它上面单击右键)。";
}

}  // namespace command_hints
