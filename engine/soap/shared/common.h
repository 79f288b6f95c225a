// Records that every binding declares alike, the first generation's
// included: the time zone and the capacities of a server's volumes. Each
// binding imports this file and gets the types in its own namespace.

struct TimeZone {
  int areaCode;
  int dst;
};

struct VolumeCapacityItem {
  unsigned char index;
  unsigned int capacity;
};
struct VolumeCapacityList {
  std::vector<struct VolumeCapacityItem> item;
};
