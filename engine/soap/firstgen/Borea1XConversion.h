#pragma once

// Conversions between the schema trees of the first-generation binding and
// the result classes. Schema to result: the result tree is new and owned by
// the caller. Result to schema: every schema object is created in the given
// context, which deletes it when the call's context is ended. A slot is
// filled only when the source's class (or type code) has a mapping; callers
// hand in empty slots, so an unmapped item leaves a null entry.

#include <memory>

#include "engine/soap/firstgen/Borea1XResults.h"

struct soap;

namespace CorporateServerSoap {
class Entity;
class ViewItem;
class ViewFolder;
}  // namespace CorporateServerSoap

namespace Borea1X {

class Borea1XConversion {
 public:
  static void convertEntity(std::unique_ptr<BOREA_Entity> &slot, const CorporateServerSoap::Entity *source);
  static void convertEntityToSoap(struct soap *soap, CorporateServerSoap::Entity *&slot, const BOREA_Entity *source);
  static void convertViewItem(std::unique_ptr<BOREA_ViewItem> &slot, const CorporateServerSoap::ViewItem *source);
  static void convertViewItemToSoap(struct soap *soap, CorporateServerSoap::ViewItem *&slot,
                                    const BOREA_ViewItem *source);
  static void convertViewFolder(BOREA_ViewFolder &target, const CorporateServerSoap::ViewFolder &source);
  static void convertViewFolderToSoap(struct soap *soap, CorporateServerSoap::ViewFolder &target,
                                      const BOREA_ViewFolder &source);
};

}  // namespace Borea1X
