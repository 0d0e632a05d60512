/*
 * Loads the network's symbol pictures from the program's Qt resources and hands them to the bitmap
 * registry under the resource ids the drawing asks by.
 */
#include "app/SymbolBitmaps.h"

#include <QImage>
#include <QString>

#include "app/BitmapRegistry.h"
#include "network/draw/DrawSupport.h"

// Outside any namespace, as Qt's resource initialisation wants it.
static void InitSymbolResources() { Q_INIT_RESOURCE(symbols); }

void LoadSymbolBitmaps(CBitmapRegistry& registry) {
  InitSymbolResources();
  using namespace network_draw;
  const std::pair<BitmapResource, const char*> symbols[] = {
      {kSignalBitmap, "signal"},         {kSignalSelectedBitmap, "signal_selected"},
      {kMessageSignBitmap, "vms"},       {kMessageSignSelectedBitmap, "vms_selected"},
      {kTollBitmap, "toll"},
  };
  // The name fills %1, so "vms" is read from :/symbols/vms.xpm; a picture Qt cannot load yields a
  // null QImage.
  for (const auto& [resource, name] : symbols)
    registry.Register(resource.id, QImage(QStringLiteral(":/symbols/%1.xpm").arg(QLatin1String(name))));
}
