// The E-Map image and icon records and the answers of the image operations,
// which the management service and the first-generation service declare
// alike. Both import this file and declare the operations themselves (the
// second generation's carry a session and a commit).

struct EMapImageInfo {
  int id;
  int size;
  int imageType;
};
struct EMapImageIDList {
  std::vector<struct EMapImageInfo> item;
};
struct EMapIconImageInfo {
  int id;
  int size;
  int iconType;
  int imageType;
};
struct EMapIconImageIDList {
  std::vector<struct EMapIconImageInfo> item;
};

struct rp__getEMapImageIDListResponse {
  struct EMapImageIDList eMapImageIDList;
};
struct rp__getEMapIconImageIDListResponse {
  struct EMapIconImageIDList eMapIconImageIDList;
};
// The image itself comes as a MIME attachment of the answer.
struct rp__getEMapImageResponse { };
struct rp__getEMapIconImageResponse { };
// The id the server gave a new image or icon.
struct rp__setEMapImageResponse {
  int *returnId;
};
struct rp__setEMapIconImageResponse {
  int *returnId;
};
