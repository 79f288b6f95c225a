// Parses an XML text into APR's element tree for the tests of the readers.
#pragma once

#include <apr_pools.h>
#include <apr_xml.h>

#include <string>

#include "sysutils/AppInstance.h"

// Feeds the text to an APR parser and keeps the root element, or null if parsing fails. The tree
// lives in the object's pool, so its elements are valid only as long as the object, and copying is
// barred because two owners would destroy one pool twice.
class XmlDoc {
 public:
  explicit XmlDoc(const std::string& text) {
    apr_pool_create(&pool_, SysUtils::AppInstance::globalPool());
    apr_xml_parser* parser = apr_xml_parser_create(pool_);
    apr_xml_doc* doc = nullptr;
    if (apr_xml_parser_feed(parser, text.data(), text.size()) == APR_SUCCESS &&
        apr_xml_parser_done(parser, &doc) == APR_SUCCESS && doc)
      root_ = doc->root;
  }
  ~XmlDoc() { apr_pool_destroy(pool_); }
  XmlDoc(const XmlDoc&) = delete;
  XmlDoc& operator=(const XmlDoc&) = delete;
  const apr_xml_elem* root() const { return root_; }

 private:
  apr_pool_t* pool_ = nullptr;
  const apr_xml_elem* root_ = nullptr;
};
