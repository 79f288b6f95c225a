// The private (type 1) and shared (type 0) view and view-profile trees and
// the layouts. A null root is written as no child at all.

struct rp__getViewTreeResponse {
  ViewFolder *viewFolder;
};
// `type` chooses the tree, so reading both the shared and the private one takes two calls, with 0
// and with 1.
int rp__getViewTree(unsigned int sessionId, int type, struct rp__getViewTreeResponse &r);
struct rp__setViewTreeResponse { };
// Pass the same type that the tree was read with. A tree read with 1 and sent with 0 would be
// addressed to the shared tree.
int rp__setViewTree(unsigned int sessionId, unsigned int commitId, int type, ViewFolder *viewFolder,
                    struct rp__setViewTreeResponse &r);
struct rp__getViewProfileTreeResponse {
  ViewProfileFolder *viewProfileFolder;
};
int rp__getViewProfileTree(unsigned int sessionId, int type, struct rp__getViewProfileTreeResponse &r);
struct rp__setViewProfileTreeResponse { };
// Follows the same rule for `type`, but takes a ViewProfileFolder, so the two kinds of tree cannot
// be mixed up.
int rp__setViewProfileTree(unsigned int sessionId, unsigned int commitId, int type,
                           ViewProfileFolder *viewProfileFolder, struct rp__setViewProfileTreeResponse &r);
struct rp__getViewLayoutListResponse {
  struct ViewLayoutList *viewLayoutList;
};
// Takes no type, so the layouts are not split into shared and private.
int rp__getViewLayoutList(unsigned int sessionId, struct rp__getViewLayoutListResponse &r);
struct rp__getEditLayoutListResponse {
  struct EditLayoutList *editLayoutList;
};
int rp__getEditLayoutList(unsigned int sessionId, struct rp__getEditLayoutListResponse &r);
struct rp__setEditLayoutListResponse { };
// Takes the EditLayoutList that rp__getEditLayoutList returns, not a ViewLayoutList.
int rp__setEditLayoutList(unsigned int sessionId, unsigned int commitId,
                          struct EditLayoutList *editLayoutList, struct rp__setEditLayoutListResponse &r);
