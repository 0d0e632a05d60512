#pragma once

// What the control panel reads and sets of the network view it drives. The view implements it
// and attaches itself to the panel; the panel holds no state of its own.
class IPanelView {
 public:
  // The display flags the panel shows (lane groups: set by the panel, drawn by nothing).
  enum class Layer { Nodes, Links, Segments, LaneGroups, Lanes, LaneConnections, TurnProhibitors, Sensors,
                     ControlDevices, Zones };

  virtual ~IPanelView() = default;

  virtual int GetDisplayFlag(Layer layer) const = 0;
  virtual void SetDisplayFlag(Layer layer, int value) = 0;
  // 0 node, 1 link, 2 segment, 3 lane group, 4 lane connection, 5 turn prohibition, 6 sensor,
  // 7 control device, 8 zone.
  virtual int GetSelectionKind() const = 0;
  virtual void SetSelectionKind(int kind) = 0;
  // 0 vehicles, 1 density, 2 speed, 3 queue length.
  virtual int GetAnimationQuantity() const = 0;
  virtual void SetAnimationQuantity(int quantity) = 0;
  // Gives the previous mode.
  virtual int SetToolMode(int mode) = 0;
  // Redraws the view.
  virtual void OnUpdate() = 0;
};
