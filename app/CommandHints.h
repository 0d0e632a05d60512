#pragma once

#include <string>

// What a command that acts on the selection tells the user when nothing fit is selected: what to
// select and how (UTF-8, for CZKTDoc::Tell). Every such sentence begins with "请先".
namespace command_hints {

// "请先选择要<action>的<element>: 在控制面板的“选择”栏中选“<kind>”, 再在图中单击它 (或在它上面
// 单击右键)。" for the selection kind (0 node, 1 link, 2 segment, 3 lane group, 6 sensor,
// 7 control device, 8 zone).
std::string SelectFirst(int selectionKind, const std::string& action);

// The name the control panel's "选择" group gives the kind ("节点", "VMS与控制设备" ...); empty for
// the kinds it does not offer.
std::string PanelKindName(int selectionKind);

}  // namespace command_hints
