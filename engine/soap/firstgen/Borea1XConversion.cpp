/*
 * Converts entity trees, view items and view folders between the generated gSOAP classes and the
 * BOREA_ structures, in both directions. Each polymorphic conversion runs in two steps: a switch
 * on the type code makes the matching object and copies the fields of that class, then the code
 * after the switch copies what the base classes hold. Trees are walked by recursion, and an entry
 * that is null or cannot be converted still takes its place in the list. BOREA_ objects are owned
 * by the unique pointers they are stored in, while SOAP objects are made in the caller's context
 * and live only as long as it does.
 */
#include "engine/soap/firstgen/Borea1XConversion.h"

#include <algorithm>
#include <cstring>

#include "CorporateServerSoapH.h"

namespace CS = CorporateServerSoap;

namespace Borea1X {

namespace {

BOREA_EntityId toResult(const CS::EntityId &id) {
  BOREA_EntityId r;
  r.centralId = id.centralId;
  r.localId = id.localId;
  return r;
}

CS::EntityId toSoap(const BOREA_EntityId &id) {
  CS::EntityId r;
  r.centralId = id.centralId;
  r.localId = id.localId;
  return r;
}

// Appends instead of assigning, so the target must still be empty for the text to come out as
// given. A null text and an empty one both leave it untouched; the difference between them does
// not reach the server.
void textToSoap(std::string &target, const BoreaText &text) {
  if (text && !text->empty()) target += *text;
}

// For names held as plain strings, which have no null state to test.
void textToSoap(std::string &target, const std::string &text) { target += text; }

BOREA_PTZ toResult(const CS::PTZ &p) {
  BOREA_PTZ r;
  r.p = p.p;
  r.t = p.t;
  r.z = p.z;
  return r;
}

void toSoap(CS::PTZ &target, const BOREA_PTZ &p) {
  target.p = p.p;
  target.t = p.t;
  target.z = p.z;
}

// Both arrays share the one deduced N, so arrays of different lengths do not compile.
template <std::size_t N>
void copyFloats(float (&target)[N], const float (&source)[N]) {
  std::copy(source, source + N, target);
}

std::vector<BOREA_EntityId> toResult(const CS::EntityIdList &list) {
  std::vector<BOREA_EntityId> r;
  r.reserve(list.item.size());
  for (const CS::EntityId &id : list.item) r.push_back(toResult(id));
  return r;
}

// Clearing first makes every slot null after the resize, which matters because convertEntity
// leaves a slot alone when it makes nothing. Position is kept: three items whose second is of an
// unmapped class give an object, a null and an object.
void convertChildren(EntityList &target, const std::vector<CS::Entity *> &items) {
  target.clear();
  target.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) Borea1XConversion::convertEntity(target[i], items[i]);
}

// Does the same as convertChildren for a list of a derived pointer type. A vector of Indicator
// pointers is not a vector of Entity pointers, so the item type is a template parameter and each
// pointer is converted to its base on the call.
template <class Item>
void convertIndicators(EntityList &target, const std::vector<Item *> &items) {
  target.clear();
  target.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) Borea1XConversion::convertEntity(target[i], items[i]);
}

// Puts a new T into the slot, replacing what was there, and returns it under its own type so that
// the caller can fill fields the base pointer does not show. The returned pointer does not own the
// object. The code stored here is what convertEntityToSoap later switches on, so it has to belong
// to T.
template <class T>
T *make(std::unique_ptr<BOREA_Entity> &slot, int code) {
  auto object = std::make_unique<T>();
  object->entityType = code;
  // Taken before the move, which leaves `object` empty.
  T *raw = object.get();
  slot = std::move(object);
  return raw;
}

// The counterpart of make() for view items; convertViewItemToSoap switches on the code stored
// here.
template <class T>
T *makeItem(std::unique_ptr<BOREA_ViewItem> &slot, int code) {
  auto object = std::make_unique<T>();
  object->viewItemType = code;
  T *raw = object.get();
  slot = std::move(object);
  return raw;
}

// Serves every indicator class, since these fields sit in the common base; convertEntityToSoap
// calls it after its switch.
void copyIndicatorToSoap(CS::Indicator &target, const BOREA_Indicator &source) {
  target.scaledWidth = source.scaledWidth;
  target.scaledHeight = source.scaledHeight;
  target.relativePosX = source.relativePosX;
  target.relativePosY = source.relativePosY;
  target.rotateAngle = source.rotateAngle;
  target.flip = source.flip;
  target.iconImageId = source.iconImageId;
}

}  // namespace

// Pass an empty slot. A null source returns without touching it, and a class with no case below
// makes nothing, so the slot then stays null and the caller sees an entity that could not be
// converted.
void Borea1XConversion::convertEntity(std::unique_ptr<BOREA_Entity> &slot, const CS::Entity *source) {
  if (!source) return;
  // The exact class decides what is made; a base or unmapped class makes
  // nothing.
  switch (source->soap_type()) {
    case SOAP_TYPE_CorporateServerSoap_SensorIndicator: {
      // soap_type() is virtual and has just named this very class, so the static cast in each case
      // matches the real object.
      auto *s = static_cast<const CS::SensorIndicator *>(source);
      auto *t = make<BOREA_SensorIndicator>(slot, kEntitySensorIndicator);
      t->associateSensorId = toResult(s->associateSensorId);
      t->profileId = s->profileId;
      t->showFOV = s->showFOV;
      t->fovRange = s->fovRange;
      t->fovStartAngle = s->fovStartAngle;
      t->fovSweepAngle = s->fovSweepAngle;
      break;
    }
    case SOAP_TYPE_CorporateServerSoap_ServerIndicator:
      make<BOREA_ServerIndicator>(slot, kEntityServerIndicator)->associateServerId =
          toResult(static_cast<const CS::ServerIndicator *>(source)->associateServerId);
      break;
    case SOAP_TYPE_CorporateServerSoap_IOIndicator:
      make<BOREA_IOIndicator>(slot, kEntityIOIndicator)->associateIOId =
          toResult(static_cast<const CS::IOIndicator *>(source)->associateIOId);
      break;
    case SOAP_TYPE_CorporateServerSoap_POSIndicator:
      make<BOREA_POSIndicator>(slot, kEntityPOSIndicator)->associatePOSId =
          toResult(static_cast<const CS::POSIndicator *>(source)->associatePOSId);
      break;
    case SOAP_TYPE_CorporateServerSoap_EMapIndicator: {
      auto *s = static_cast<const CS::EMapIndicator *>(source);
      auto *t = make<BOREA_EMapIndicator>(slot, kEntityEMapIndicator);
      t->imageId = s->imageId;
      t->subIconScaleMode = s->subIconScaleMode;
      t->subIconScale = s->subIconScale;
      // Maps can hold maps: a sub-indicator that is itself an E-Map indicator comes back through
      // convertEntity and brings its own list.
      convertIndicators(t->subIndicatorList, s->subIndicatorList.item);
      break;
    }
    case SOAP_TYPE_CorporateServerSoap_Directory:
      // No field of its own is copied here; what it has from its base classes is filled in after
      // the switch, as for the other cases that only call make().
      make<BOREA_Directory>(slot, kEntityDirectory);
      break;
    case SOAP_TYPE_CorporateServerSoap_Gateway:
      make<BOREA_Gateway>(slot, kEntityGateway);
      break;
    case SOAP_TYPE_CorporateServerSoap_Archiver:
      // The device adjustment code is not carried over.
      make<BOREA_Archiver>(slot, kEntityArchiver);
      break;
    case SOAP_TYPE_CorporateServerSoap_Unit:
      make<BOREA_Unit>(slot, kEntityUnit)->numberOfSensor = static_cast<const CS::Unit *>(source)->numberOfSensor;
      break;
    case SOAP_TYPE_CorporateServerSoap_IOUnit: {
      auto *s = static_cast<const CS::IOUnit *>(source);
      auto *t = make<BOREA_IOUnit>(slot, kEntityIOUnit);
      t->numberOfInput = s->numberOfInput;
      t->numberOfOutput = s->numberOfOutput;
      break;
    }
    case SOAP_TYPE_CorporateServerSoap_PanoramaUnit:
      make<BOREA_PanoramaUnit>(slot, kEntityPanoramaUnit);
      break;
    case SOAP_TYPE_CorporateServerSoap_Sensor: {
      auto *s = static_cast<const CS::Sensor *>(source);
      auto *t = make<BOREA_Sensor>(slot, kEntitySensor);
      t->numberOfStream = s->numberOfStream;
      for (const CS::OutputProfile *p : s->outputProfileList.item) {
        BOREA_OutputProfile profile;
        // A null profile still adds a default one, so the position of each profile in the list
        // stays that of the answer.
        if (p) {
          profile.streamIndex = p->streamIndex;
          profile.frameRate = textOrNull(p->frameRate);
          profile.bitrate = textOrNull(p->bitrate);
          profile.resolution = textOrNull(p->resolution);
          profile.codec = textOrNull(p->codec);
          profile.quality = textOrNull(p->quality);
          profile.profileName = textOrNull(p->profileName);
        }
        t->outputProfileList.push_back(std::move(profile));
      }
      // These six lists hold ids only. The devices they refer to are not converted here, so no
      // recursion starts from a sensor's associations.
      t->associateList.digitalInput = toResult(s->associateList.digitalInput);
      t->associateList.outputRelay = toResult(s->associateList.outputRelay);
      t->associateList.microphone = toResult(s->associateList.microphone);
      t->associateList.speaker = toResult(s->associateList.speaker);
      t->associateList.ptzMotor = toResult(s->associateList.ptzMotor);
      t->associateList.serialPort = toResult(s->associateList.serialPort);
      t->isRecording = s->isRecording;
      t->isManualRecord = s->isManualRecord;
      t->immervisionSetting = s->immervisionSetting;
      t->immervisionSDKId = s->immervisionSDKId;
      t->hasMotion = s->hasMotion;
      t->queryStatusTime = s->queryStatusTime;
      break;
    }
    case SOAP_TYPE_CorporateServerSoap_DigitalInput: {
      auto *s = static_cast<const CS::DigitalInput *>(source);
      auto *t = make<BOREA_DigitalInput>(slot, kEntityDigitalInput);
      t->isOn = s->isOn;
      t->queryStatusTime = s->queryStatusTime;
      break;
    }
    case SOAP_TYPE_CorporateServerSoap_OutputRelay: {
      auto *s = static_cast<const CS::OutputRelay *>(source);
      auto *t = make<BOREA_OutputRelay>(slot, kEntityOutputRelay);
      t->isOn = s->isOn;
      t->queryStatusTime = s->queryStatusTime;
      break;
    }
    case SOAP_TYPE_CorporateServerSoap_Microphone:
      make<BOREA_Microphone>(slot, kEntityMicrophone);
      break;
    case SOAP_TYPE_CorporateServerSoap_Speaker:
      make<BOREA_Speaker>(slot, kEntitySpeaker);
      break;
    case SOAP_TYPE_CorporateServerSoap_SerialPort:
      make<BOREA_SerialPort>(slot, kEntitySerialPort);
      break;
    case SOAP_TYPE_CorporateServerSoap_PTZMotor: {
      // The capability record is nested on the SOAP side, and its flags become direct fields of
      // the motor.
      const CS::PTZCapability &c = static_cast<const CS::PTZMotor *>(source)->capability;
      auto *t = make<BOREA_PTZMotor>(slot, kEntityPTZMotor);
      t->supportPan = c.supportPan;
      t->supportTilt = c.supportTilt;
      t->supportZoom = c.supportZoom;
      t->supportFocus = c.supportFocus;
      t->supportPreset = c.supportPreset;
      t->supportAutoPan = c.supportAutoPan;
      t->supportAreaZoom = c.supportAreaZoom;
      break;
    }
    case SOAP_TYPE_CorporateServerSoap_Panorama: {
      auto *s = static_cast<const CS::Panorama *>(source);
      auto *t = make<BOREA_Panorama>(slot, kEntityPanorama);
      t->eyeRotateH = s->eyeRotateH;
      t->eyeRotateV = s->eyeRotateV;
      for (const CS::PanoramaSource *p : s->panoramaSourceList.item) {
        BOREA_PanoramaSource r;
        // As with output profiles, a null source leaves a default entry in its place. The nested
        // realSource is flattened into the entry.
        if (p) {
          r.sensorEntityId = toResult(p->realSource.sensorEntityId);
          r.profileId = p->realSource.profileId;
          r.isAutoOutputProfile = p->realSource.isAutoOutputProfile;
          copyFloats(r.transMatrix, p->transMatrix);
          copyFloats(r.homoMatrix, p->homoMatrix);
          r.useParameter = p->useParameter;
          r.rotateX = p->rotateX;
          r.rotateY = p->rotateY;
          r.rotateZ = p->rotateZ;
          r.scale = p->scale;
          r.transX = p->transX;
          r.transY = p->transY;
          r.transZ = p->transZ;
          r.yDisplayRot = p->yDisplayRot;
        }
        t->panoramaSourceList.push_back(r);
      }
      break;
    }
    default:
      break;
  }
  // Null when the switch made nothing. From here on only base class parts are copied, so a new
  // case above needs to handle no more than the fields of its own class.
  BOREA_Entity *target = slot.get();
  if (!target) return;
  // Parts that come with the base classes, by inheritance.
  target->id = toResult(source->id);
  target->description = textOrNull(source->description);
  target->name = textOrNull(source->name);
  // The tests that follow are independent, not a chain, so an object that derives from several of
  // these bases gets the fields of each. A part is copied only when both the source and the target
  // have that base, which lets the two class trees differ.
  auto *si = dynamic_cast<const CS::Indicator *>(source);
  auto *ti = dynamic_cast<BOREA_Indicator *>(target);
  if (si && ti) {
    ti->scaledWidth = si->scaledWidth;
    ti->scaledHeight = si->scaledHeight;
    ti->relativePosX = si->relativePosX;
    ti->relativePosY = si->relativePosY;
    ti->rotateAngle = si->rotateAngle;
    ti->flip = si->flip;
    ti->iconImageId = si->iconImageId;
  }
  auto *sg = dynamic_cast<const CS::Group *>(source);
  auto *tg = dynamic_cast<BOREA_Group *>(target);
  // The recursion that walks the whole tree: each child is converted with its own children before
  // the next one starts, so the call depth follows the nesting of the answer.
  if (sg && tg) convertChildren(tg->childEntityList, sg->childEntityList.item);
  auto *sp = dynamic_cast<const CS::PhysicalGroup *>(source);
  auto *tp = dynamic_cast<BOREA_PhysicalGroup *>(target);
  if (sp && tp) {
    tp->macAddress = textOrNull(sp->macAddress);
    tp->ipAddress = textOrNull(sp->ipAddress);
    tp->port = sp->port;
    tp->ipAddressForLAN = textOrNull(sp->ipAddressForLAN);
    tp->portForLAN = sp->portForLAN;
    tp->ipAddressForWAN = textOrNull(sp->ipAddressForWAN);
    tp->portForWAN = sp->portForWAN;
    tp->timeZone.areaCode = sp->timeZone.areaCode;
    tp->timeZone.dst = sp->timeZone.dst;
    tp->appVersion = textOrNull(sp->appVersion);
    tp->verificationCode = textOrNull(sp->verificationCode);
  }
  auto *sd = dynamic_cast<const CS::DeviceGroup *>(source);
  auto *td = dynamic_cast<BOREA_DeviceGroup *>(target);
  if (sd && td) {
    td->isOnline = sd->isOnline;
    td->userName = textOrNull(sd->userName);
    td->password = textOrNull(sd->password);
  }
}

// The entityType field picks the SOAP class, not the C++ class of the source. New objects belong
// to the context and go with it, so the caller must not delete them and must send them before the
// context is reset. Pass a null slot: it is left as it is for a null source, for a type that does
// not travel and when memory runs out.
void Borea1XConversion::convertEntityToSoap(struct soap *soap, CS::Entity *&slot, const BOREA_Entity *source) {
  if (!soap || !source) return;
  // Only E-Map trees and panorama lists travel back to a server.
  switch (source->entityType) {
    case kEntitySensorIndicator: {
      // The type code is a plain field and may disagree with the object's class, in which case
      // this cast gives null. The SOAP object is made all the same, with its own fields at their
      // defaults and the id, name and description copied after the switch. The other cases with
      // fields of their own work the same way.
      auto *s = dynamic_cast<const BOREA_SensorIndicator *>(source);
      auto *t = CS::soap_new_SensorIndicator(soap);
      // Returning before the slot is set leaves the caller with null, the same result as for a
      // type that does not travel.
      if (!t) return;
      if (s) {
        t->associateSensorId = toSoap(s->associateSensorId);
        t->profileId = s->profileId;
        t->showFOV = s->showFOV;
        t->fovRange = s->fovRange;
        t->fovStartAngle = s->fovStartAngle;
        t->fovSweepAngle = s->fovSweepAngle;
      }
      slot = t;
      break;
    }
    case kEntityServerIndicator: {
      auto *s = dynamic_cast<const BOREA_ServerIndicator *>(source);
      auto *t = CS::soap_new_ServerIndicator(soap);
      if (!t) return;
      if (s) t->associateServerId = toSoap(s->associateServerId);
      slot = t;
      break;
    }
    case kEntityIOIndicator: {
      auto *s = dynamic_cast<const BOREA_IOIndicator *>(source);
      auto *t = CS::soap_new_IOIndicator(soap);
      if (!t) return;
      if (s) t->associateIOId = toSoap(s->associateIOId);
      slot = t;
      break;
    }
    case kEntityPOSIndicator: {
      auto *s = dynamic_cast<const BOREA_POSIndicator *>(source);
      auto *t = CS::soap_new_POSIndicator(soap);
      if (!t) return;
      if (s) t->associatePOSId = toSoap(s->associatePOSId);
      slot = t;
      break;
    }
    case kEntityEMapIndicator: {
      auto *s = dynamic_cast<const BOREA_EMapIndicator *>(source);
      auto *t = CS::soap_new_EMapIndicator(soap);
      if (!t) return;
      if (s) {
        t->imageId = s->imageId;
        t->subIconScaleMode = s->subIconScaleMode;
        t->subIconScale = s->subIconScale;
        for (const auto &sub : s->subIndicatorList) {
          // Has to start as null on every pass. The call leaves it alone when it makes nothing, so
          // a pointer kept from the pass before would add the previous indicator a second time.
          CS::Entity *converted = nullptr;
          convertEntityToSoap(soap, converted, sub.get());
          // The sub-indicator list only holds indicators; anything else
          // goes back as an empty entry.
          t->subIndicatorList.item.push_back(dynamic_cast<CS::Indicator *>(converted));
        }
      }
      slot = t;
      break;
    }
    case kEntityPanoramaUnit: {
      // Has no fields of its own to copy; any children are added by the group part after the
      // switch.
      auto *t = CS::soap_new_PanoramaUnit(soap);
      if (!t) return;
      slot = t;
      break;
    }
    case kEntityPanorama: {
      auto *s = dynamic_cast<const BOREA_Panorama *>(source);
      auto *t = CS::soap_new_Panorama(soap);
      if (!t) return;
      if (s) {
        t->eyeRotateH = s->eyeRotateH;
        t->eyeRotateV = s->eyeRotateV;
        for (const BOREA_PanoramaSource &r : s->panoramaSourceList) {
          auto *p = CS::soap_new_PanoramaSource(soap);
          // The slot is set only after the loop, so running out of memory here never hands out a
          // panorama with part of its sources. What was already made stays with the context until
          // that is released.
          if (!p) return;
          p->realSource.sensorEntityId = toSoap(r.sensorEntityId);
          p->realSource.profileId = r.profileId;
          p->realSource.isAutoOutputProfile = r.isAutoOutputProfile;
          copyFloats(p->transMatrix, r.transMatrix);
          copyFloats(p->homoMatrix, r.homoMatrix);
          p->useParameter = r.useParameter;
          p->rotateX = r.rotateX;
          p->rotateY = r.rotateY;
          p->rotateZ = r.rotateZ;
          p->scale = r.scale;
          p->transX = r.transX;
          p->transY = r.transY;
          p->transZ = r.transZ;
          p->yDisplayRot = r.yDisplayRot;
          t->panoramaSourceList.item.push_back(p);
        }
      }
      slot = t;
      break;
    }
    default:
      break;
  }
  // Set only when a case above completed, so the shared fields are never written to a missing
  // object.
  CS::Entity *target = slot;
  if (!target) return;
  target->id = toSoap(source->id);
  textToSoap(target->description, source->description);
  textToSoap(target->name, source->name);
  auto *ti = dynamic_cast<CS::Indicator *>(target);
  auto *si = dynamic_cast<const BOREA_Indicator *>(source);
  // Both sides are tested because the target's class follows the type code while the source's
  // class is whatever the caller built.
  if (ti && si) copyIndicatorToSoap(*ti, *si);
  auto *tg = dynamic_cast<CS::Group *>(target);
  auto *sg = dynamic_cast<const BOREA_Group *>(source);
  if (tg && sg) {
    for (const auto &child : sg->childEntityList) {
      // Null again for each child. One whose type has no case above, such as a sensor, is pushed
      // as a null entry, so the list keeps its length and order.
      CS::Entity *converted = nullptr;
      convertEntityToSoap(soap, converted, child.get());
      tg->childEntityList.item.push_back(converted);
    }
  }
}

// Works like convertEntity, with an empty slot expected and nothing made for a null source or an
// unmapped class. The difference is that the base class is itself a valid item here.
void Borea1XConversion::convertViewItem(std::unique_ptr<BOREA_ViewItem> &slot, const CS::ViewItem *source) {
  if (!source) return;
  switch (source->soap_type()) {
    case SOAP_TYPE_CorporateServerSoap_ViewItem:
      // A plain item has only the layout fields copied after the switch.
      makeItem<BOREA_ViewItem>(slot, kViewItem);
      break;
    case SOAP_TYPE_CorporateServerSoap_SingleStreamViewItem: {
      auto *s = static_cast<const CS::SingleStreamViewItem *>(source);
      auto *t = makeItem<BOREA_SingleStreamViewItem>(slot, kSingleStreamViewItem);
      t->digitalPTZ = toResult(s->digitalPTZ);
      t->src.sensorEntityId = toResult(s->src.sensorEntityId);
      t->src.profileId = s->src.profileId;
      t->src.isAutoOutputProfile = s->src.isAutoOutputProfile;
      t->fixedRatio = s->fixedRatio;
      t->viewType = s->viewType;
      t->cameraPosition = s->cameraPosition;
      copyFloats(t->positionPanView, s->positionPanView);
      copyFloats(t->positionTiltView, s->positionTiltView);
      copyFloats(t->positionZoomView, s->positionZoomView);
      break;
    }
    case SOAP_TYPE_CorporateServerSoap_CarouselViewItem: {
      auto *s = static_cast<const CS::CarouselViewItem *>(source);
      auto *t = makeItem<BOREA_CarouselViewItem>(slot, kCarouselViewItem);
      t->digitalPTZ = toResult(s->digitalPTZ);
      t->displayDuration = s->displayDuration;
      t->carouselId = toResult(s->carouselId);
      t->fixedRatio = s->fixedRatio;
      break;
    }
    case SOAP_TYPE_CorporateServerSoap_PanoViewItem: {
      auto *s = static_cast<const CS::PanoViewItem *>(source);
      auto *t = makeItem<BOREA_PanoViewItem>(slot, kPanoViewItem);
      t->digitalPTZ = toResult(s->digitalPTZ);
      t->dEyeRotateH = s->dEyeRotateH;
      t->dEyeRotateV = s->dEyeRotateV;
      t->panoramaId = toResult(s->panoramaId);
      break;
    }
    case SOAP_TYPE_CorporateServerSoap_EMapViewItem: {
      auto *s = static_cast<const CS::EMapViewItem *>(source);
      auto *t = makeItem<BOREA_EMapViewItem>(slot, kEMapViewItem);
      t->zoomRatio = s->zoomRatio;
      t->centerX = s->centerX;
      t->centerY = s->centerY;
      // The view item names its map by id; the map's indicator tree is not part of it.
      t->eMapIndicatorId = toResult(s->eMapIndicatorId);
      break;
    }
    case SOAP_TYPE_CorporateServerSoap_IOViewItem:
      makeItem<BOREA_IOViewItem>(slot, kIOViewItem)->ioDeviceId =
          toResult(static_cast<const CS::IOViewItem *>(source)->ioDeviceId);
      break;
    default:
      break;
  }
  // The layout fields belong to the base class, so one copy here serves every kind of item.
  BOREA_ViewItem *t = slot.get();
  if (!t) return;
  t->row = source->row;
  t->col = source->col;
  t->rowSpan = source->rowSpan;
  t->colSpan = source->colSpan;
  t->orderNumber = source->orderNumber;
  t->isNotVisible = source->isNotVisible;
}

// The viewItemType field picks the class, as entityType does for entities. Failed allocations are
// handled differently, though: the cases store the null pointer in the slot, and the single test
// after the switch catches it.
void Borea1XConversion::convertViewItemToSoap(struct soap *soap, CS::ViewItem *&slot, const BOREA_ViewItem *source) {
  if (!soap || !source) return;
  switch (source->viewItemType) {
    case kViewItem:
      slot = CS::soap_new_ViewItem(soap);
      break;
    case kSingleStreamViewItem: {
      auto *t = CS::soap_new_SingleStreamViewItem(soap);
      auto *s = dynamic_cast<const BOREA_SingleStreamViewItem *>(source);
      // Two checks in one: `t` is null when memory ran out, `s` when the type code does not fit
      // the object's class. In the second case the item still goes out with its layout fields, and
      // only the fields of its own class stay at their defaults.
      if (t && s) {
        toSoap(t->digitalPTZ, s->digitalPTZ);
        t->src.sensorEntityId = toSoap(s->src.sensorEntityId);
        t->src.profileId = s->src.profileId;
        t->src.isAutoOutputProfile = s->src.isAutoOutputProfile;
        t->fixedRatio = s->fixedRatio;
        t->viewType = s->viewType;
        t->cameraPosition = s->cameraPosition;
        copyFloats(t->positionPanView, s->positionPanView);
        copyFloats(t->positionTiltView, s->positionTiltView);
        copyFloats(t->positionZoomView, s->positionZoomView);
      }
      slot = t;
      break;
    }
    case kCarouselViewItem: {
      auto *t = CS::soap_new_CarouselViewItem(soap);
      auto *s = dynamic_cast<const BOREA_CarouselViewItem *>(source);
      if (t && s) {
        toSoap(t->digitalPTZ, s->digitalPTZ);
        t->displayDuration = s->displayDuration;
        t->carouselId = toSoap(s->carouselId);
        t->fixedRatio = s->fixedRatio;
      }
      slot = t;
      break;
    }
    case kPanoViewItem: {
      auto *t = CS::soap_new_PanoViewItem(soap);
      auto *s = dynamic_cast<const BOREA_PanoViewItem *>(source);
      if (t && s) {
        toSoap(t->digitalPTZ, s->digitalPTZ);
        t->dEyeRotateH = s->dEyeRotateH;
        t->dEyeRotateV = s->dEyeRotateV;
        t->panoramaId = toSoap(s->panoramaId);
      }
      slot = t;
      break;
    }
    case kEMapViewItem: {
      auto *t = CS::soap_new_EMapViewItem(soap);
      auto *s = dynamic_cast<const BOREA_EMapViewItem *>(source);
      if (t && s) {
        t->zoomRatio = s->zoomRatio;
        t->centerX = s->centerX;
        t->centerY = s->centerY;
        t->eMapIndicatorId = toSoap(s->eMapIndicatorId);
      }
      slot = t;
      break;
    }
    case kIOViewItem: {
      auto *t = CS::soap_new_IOViewItem(soap);
      auto *s = dynamic_cast<const BOREA_IOViewItem *>(source);
      if (t && s) t->ioDeviceId = toSoap(s->ioDeviceId);
      slot = t;
      break;
    }
    default:
      break;
  }
  // Null for an unknown type code as well as for a failed allocation; either way there is nothing
  // to place in the layout.
  CS::ViewItem *t = slot;
  if (!t) return;
  t->row = source->row;
  t->col = source->col;
  t->rowSpan = source->rowSpan;
  t->colSpan = source->colSpan;
  t->orderNumber = source->orderNumber;
  t->isNotVisible = source->isNotVisible;
}

// Replaces the target's three lists, so a folder that is filled again does not keep old entries.
// Sub-folders are converted by recursion. A null view, folder or carousel in the source becomes a
// default one, so callers never meet a null folder in the result.
void Borea1XConversion::convertViewFolder(BOREA_ViewFolder &target, const CS::ViewFolder &source) {
  target.expanded = source.expanded;
  target.index = source.index;
  target.name = textOrNull(source.name);
  target.viewList.clear();
  target.viewList.reserve(source.viewList.item.size());
  for (const CS::View *v : source.viewList.item) {
    BOREA_View view;
    if (v) {
      view.index = v->index;
      view.selected = v->selected;
      view.viewId = v->viewId;
      // Going through c_str() makes a separate copy that ends at the first zero byte.
      view.name = std::string(v->name.c_str());
      // Makes one null slot per item; an item that cannot be converted leaves its slot null and
      // the others keep their positions.
      view.viewItemList.resize(v->viewItemList.item.size());
      for (std::size_t i = 0; i < v->viewItemList.item.size(); ++i)
        convertViewItem(view.viewItemList[i], v->viewItemList.item[i]);
    }
    // The view owns its items through unique pointers and cannot be copied, so it has to be moved
    // into the list.
    target.viewList.push_back(std::move(view));
  }
  target.viewFolderList.clear();
  for (const CS::ViewFolder *f : source.viewFolderList.item) {
    auto folder = std::make_unique<BOREA_ViewFolder>();
    if (f) convertViewFolder(*folder, *f);
    target.viewFolderList.push_back(std::move(folder));
  }
  target.viewCarouselList.clear();
  for (const CS::ViewCarousel *c : source.viewCarouselList.item) {
    BOREA_ViewCarousel carousel;
    if (c) {
      carousel.index = c->index;
      carousel.displayDuration = c->displayDuration;
      carousel.viewCarouselId = c->viewCarouselId;
      carousel.name = std::string(c->name.c_str());
      // A carousel refers to its views by id. The ids are copied in order, repeats included, and
      // are not checked against the folder's views.
      carousel.referenceViewIDList.assign(c->referenceViewIDList.item.begin(), c->referenceViewIDList.item.end());
    }
    target.viewCarouselList.push_back(std::move(carousel));
  }
}

// Adds to the target's lists and name without clearing them, so pass a folder fresh from the
// context. When an allocation fails the function returns at once, and the target holds what was
// added up to then.
void Borea1XConversion::convertViewFolderToSoap(struct soap *soap, CS::ViewFolder &target,
                                                const BOREA_ViewFolder &source) {
  if (!soap) return;
  target.expanded = source.expanded;
  target.index = source.index;
  textToSoap(target.name, source.name);
  for (const BOREA_ViewCarousel &c : source.viewCarouselList) {
    auto *carousel = CS::soap_new_ViewCarousel(soap);
    if (!carousel) return;
    carousel->displayDuration = c.displayDuration;
    carousel->index = c.index;
    carousel->viewCarouselId = c.viewCarouselId;
    textToSoap(carousel->name, c.name);
    carousel->referenceViewIDList.item.assign(c.referenceViewIDList.begin(), c.referenceViewIDList.end());
    target.viewCarouselList.item.push_back(carousel);
  }
  for (const auto &f : source.viewFolderList) {
    auto *folder = CS::soap_new_ViewFolder(soap);
    if (!folder) return;
    // A null sub-folder goes out as an empty folder, not as a null entry.
    if (f) convertViewFolderToSoap(soap, *folder, *f);
    target.viewFolderList.item.push_back(folder);
  }
  for (const BOREA_View &v : source.viewList) {
    auto *view = CS::soap_new_View(soap);
    if (!view) return;
    view->index = v.index;
    view->selected = v.selected;
    view->viewId = v.viewId;
    textToSoap(view->name, v.name);
    for (const auto &item : v.viewItemList) {
      // Reset for each item, since the conversion leaves it alone for a null item or an unknown
      // type. Such an item is pushed as a null entry, unlike a null sub-folder above.
      CS::ViewItem *converted = nullptr;
      convertViewItemToSoap(soap, converted, item.get());
      view->viewItemList.item.push_back(converted);
    }
    target.viewList.item.push_back(view);
  }
}

}  // namespace Borea1X
