#include "engine/devices/support/FisheyeCalibration.h"

#include <QString>
#include <QXmlStreamReader>

const char kFisheyeDeviceListElement[] = "fisheyeCalibrateParameterDeviceList";
const char kFisheyeDefaultElement[] = "defaultCalibrate";
const char kFisheyeSpecificElement[] = "specificList";
const char kFisheyeWidthElement[] = "width";
const char kFisheyeHeightElement[] = "height";
const char kFisheyeCalibrateElement[] = "calibrate";

namespace {

const char kRequestDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const char kRequestBody[] = "<deviceIdList><id>%1</id></deviceIdList>";

// The answer is walked in three nested loops (document, list, entries). None
// stops at the end of its own element: each runs to the end of the document.
class FisheyeReader {
 public:
  FisheyeReader(const char *text, CalibrateParameterList &list, std::string &error)
      : reader(QByteArray(text ? text : "")), list(list), error(error) {}

  bool ReadDocument() {
    return Walk([this](const QStringRef &name) {
      return name == QLatin1String(kFisheyeDeviceListElement) ? ReadList() : true;
    });
  }

 private:
  template <typename OnElement>
  bool Walk(OnElement onElement) {
    for (;;) {
      if (reader.atEnd()) return reader.hasError() ? Fail() : true;
      reader.readNext();
      if (reader.hasError()) return Fail();
      if (!reader.isStartElement()) continue;
      if (!onElement(reader.name())) return false;
    }
  }

  bool ReadList() {
    return Walk([this](const QStringRef &name) {
      if (name == QLatin1String(kFisheyeDefaultElement)) {
        QString text;
        if (!ReadText(&text)) return false;
        list.defaultCalibrate = text.toUtf8().toStdString();
        return true;
      }
      return name == QLatin1String(kFisheyeSpecificElement) ? ReadEntries() : true;
    });
  }

  bool ReadEntries() {
    CalibrateParameter pending;
    return Walk([this, &pending](const QStringRef &name) {
      QString text;
      if (name == QLatin1String(kFisheyeWidthElement)) {
        if (!ReadText(&text)) return false;
        pending.width = text.toInt();  // 0 when it is no number
      } else if (name == QLatin1String(kFisheyeHeightElement)) {
        if (!ReadText(&text)) return false;
        pending.height = text.toInt();
      } else if (name == QLatin1String(kFisheyeCalibrateElement)) {
        if (!ReadText(&text)) return false;
        pending.calibrate = text.toUtf8().toStdString();
        list.specificList.push_back(pending);
        pending = CalibrateParameter();
      }
      return true;
    });
  }

  // An element inside the text, or a document that ends inside it, leaves
  // only part of the value: the whole answer fails rather than carry it on.
  bool ReadText(QString *text) {
    *text = reader.readElementText();
    return reader.hasError() ? Fail() : true;
  }

  bool Fail() {
    error = reader.errorString().toUtf8().toStdString();
    return false;
  }

  QXmlStreamReader reader;
  CalibrateParameterList &list;
  std::string &error;
};

}  // namespace

std::string MakeFisheyeCalibrationRequestXml(uint64_t cameraId) {
  return (QLatin1String(kRequestDeclaration) + QString::fromLatin1(kRequestBody).arg(cameraId)).toStdString();
}

bool ParseFisheyeCalibrationXml(const char *text, CalibrateParameterList &list, std::string &error) {
  return FisheyeReader(text, list, error).ReadDocument();
}
