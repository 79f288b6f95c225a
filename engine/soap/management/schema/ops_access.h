// Roles and the access-right table, users, passwords, user groups and their
// mapping, matrices and the comparison of two users' matrix priorities
// (`seccondSessionId` is the wire spelling).

struct BitCodes {
  std::vector<unsigned int> bit;
};
struct Table {
  unsigned short type;
  struct BitCodes bitCodes;
  std::string defaultBits;
};
struct PasswordModifyItem {
  ULONG64 userId;
  std::string oldPassword;
  std::string newPassword;
};
struct PasswordModifyList {
  std::vector<struct PasswordModifyItem> item;
};
struct UserGroupMappingList {
  // The item type is defined just below; a vector of pointers can name it early, while a vector of
  // values would need the full definition first.
  std::vector<struct GroupMappingListItem *> item;
};
// The mapping is stored from the group side: a user with id 5 who belongs to groups 1 and 2
// appears in the userIdList of two entries.
struct GroupMappingListItem {
  ULONG64 groupId;
  struct BITS64_IDList userIdList;
};
struct rp__removeRolesResponse {
  // A pointer, so gSOAP can leave it out. It reports single roles that failed, while the int
  // returned by the call reports the SOAP exchange as a whole; a caller has to check both.
  struct FailConfigItemList *failList;
};
// `commitId` is the number rp__beginCommit puts in its response. The calls here that change data
// take one, and the plain reads do not.
int rp__removeRoles(unsigned int sessionId, unsigned int commitId, struct BITS64_IDList *roleIdList,
                    struct rp__removeRolesResponse &r);
struct rp__modifyRolesResponse {
  struct FailConfigItemList *failList;
};
int rp__modifyRoles(unsigned int sessionId, unsigned int commitId, RoleList *roleList,
                    struct rp__modifyRolesResponse &r);
struct rp__addRolesResponse {
  struct FailConfigItemList *failList;
};
// The answer lists failures only and does not return the roles added; they have to be read back
// with a separate call.
int rp__addRoles(unsigned int sessionId, unsigned int commitId, RoleList *roleList,
                 struct rp__addRolesResponse &r);
struct rp__getCurrentRoleResponse {
  Role *roleInfo;
};
// Takes no role or user id: the session alone decides whose role is returned.
int rp__getCurrentRole(unsigned int sessionId, struct rp__getCurrentRoleResponse &r);
struct rp__getRolesResponse {
  struct FailConfigItemList *failList;
  RoleList *roleList;
};
// Failures and results share one answer, so a request for three ids can return two roles in
// roleList and one entry in failList.
int rp__getRoles(unsigned int sessionId, struct BITS64_IDList *roleIdList, struct rp__getRolesResponse &r);
struct rp__getAccessRightBitStreamTableResponse {
  std::vector<struct Table *> table;
};
int rp__getAccessRightBitStreamTable(unsigned int sessionId,
                                     struct rp__getAccessRightBitStreamTableResponse &r);
// Empty, so there is no per-item report: the call succeeds or fails as a whole through its return
// code.
struct rp__setRoleListResponse { };
// The list type differs from the one rp__getRoleList returns: SysConfigBasicSimpleItemList goes
// in, SysConfigReadBasicSimpleItemList comes out.
int rp__setRoleList(unsigned int sessionId, unsigned int commitId, SysConfigBasicSimpleItemList *roleList,
                    struct rp__setRoleListResponse &r);
struct rp__getRoleListResponse {
  SysConfigReadBasicSimpleItemList *roleList;
};
int rp__getRoleList(unsigned int sessionId, struct rp__getRoleListResponse &r);
struct rp__modifyUserPasswordResponse {
  struct FailConfigItemList *failList;
};
// Users are named inside the list items, not by a parameter of their own, so failures for single
// users come back in failList.
int rp__modifyUserPassword(unsigned int sessionId, unsigned int commitId,
                           struct PasswordModifyList *passwordModifyList,
                           struct rp__modifyUserPasswordResponse &r);
struct rp__removeUsersResponse {
  struct FailConfigItemList *failList;
};
int rp__removeUsers(unsigned int sessionId, unsigned int commitId, struct BITS64_IDList *userIdList,
                    struct rp__removeUsersResponse &r);
struct rp__modifyUsersResponse {
  struct FailConfigItemList *failList;
};
int rp__modifyUsers(unsigned int sessionId, unsigned int commitId, UserList *userList,
                    struct rp__modifyUsersResponse &r);
struct rp__addUsersResponse {
  struct FailConfigItemList *failList;
};
int rp__addUsers(unsigned int sessionId, unsigned int commitId, UserList *userList,
                 struct rp__addUsersResponse &r);
struct rp__getUsersResponse {
  struct FailConfigItemList *failList;
  UserList *userList;
};
int rp__getUsers(unsigned int sessionId, struct BITS64_IDList *userIdList, struct rp__getUsersResponse &r);
struct rp__setUserListResponse { };
int rp__setUserList(unsigned int sessionId, unsigned int commitId, SysConfigBasicSimpleItemList *userList,
                    struct rp__setUserListResponse &r);
struct rp__getUserListResponse {
  // Users and user groups are read back as switchable items; the role and matrix lists use
  // SysConfigReadBasicSimpleItemList instead.
  SysConfigReadSwitchableSimpleItemList *userList;
};
int rp__getUserList(unsigned int sessionId, struct rp__getUserListResponse &r);
struct rp__setUserGroupMappingResponse { };
// Unlike the add, modify and remove calls for groups, this one returns no failList, so a rejected
// mapping shows only as a failed call.
int rp__setUserGroupMapping(unsigned int sessionId, unsigned int commitId,
                            struct UserGroupMappingList *userGroupMappingList,
                            struct rp__setUserGroupMappingResponse &r);
struct rp__getUserGroupMappingResponse {
  struct UserGroupMappingList *userGroupMappingList;
};
int rp__getUserGroupMapping(unsigned int sessionId, struct rp__getUserGroupMappingResponse &r);
struct rp__removeUserGroupsResponse {
  struct FailConfigItemList *failList;
};
int rp__removeUserGroups(unsigned int sessionId, unsigned int commitId,
                         struct BITS64_IDList *userGroupIdList, struct rp__removeUserGroupsResponse &r);
struct rp__modifyUserGroupsResponse {
  struct FailConfigItemList *failList;
};
int rp__modifyUserGroups(unsigned int sessionId, unsigned int commitId, UserGroupList *userGroupList,
                         struct rp__modifyUserGroupsResponse &r);
struct rp__addUserGroupsResponse {
  struct FailConfigItemList *failList;
};
int rp__addUserGroups(unsigned int sessionId, unsigned int commitId, UserGroupList *userGroupList,
                      struct rp__addUserGroupsResponse &r);
struct rp__getUserGroupsResponse {
  struct FailConfigItemList *failList;
  UserGroupList *userGroupList;
};
int rp__getUserGroups(unsigned int sessionId, struct BITS64_IDList *userGroupIdList,
                      struct rp__getUserGroupsResponse &r);
struct rp__setUserGroupListResponse { };
int rp__setUserGroupList(unsigned int sessionId, unsigned int commitId,
                         SysConfigBasicSimpleItemList *userGroupList, struct rp__setUserGroupListResponse &r);
struct rp__getUserGroupListResponse {
  SysConfigReadSwitchableSimpleItemList *userGroupList;
};
int rp__getUserGroupList(unsigned int sessionId, struct rp__getUserGroupListResponse &r);
struct rp__compareUserMatrixPriorityResponse {
  // The outcome of the comparison is here, not in the function's return value, which gSOAP uses
  // for its own status code. Read it only after the call has returned SOAP_OK.
  int result;
};
// Compares two sessions, not two user ids, so both users need a session before the call.
int rp__compareUserMatrixPriority(unsigned int sessionId, unsigned int seccondSessionId,
                                  struct rp__compareUserMatrixPriorityResponse &r);
struct rp__removeMatrixsResponse {
  struct FailConfigItemList *failList;
};
int rp__removeMatrixs(unsigned int sessionId, unsigned int commitId, struct BITS64_IDList *matrixIdList,
                      struct rp__removeMatrixsResponse &r);
struct rp__modifyMatrixsResponse {
  struct FailConfigItemList *failList;
};
int rp__modifyMatrixs(unsigned int sessionId, unsigned int commitId, MatrixList *matrixList,
                      struct rp__modifyMatrixsResponse &r);
struct rp__addMatrixsResponse {
  struct FailConfigItemList *failList;
};
int rp__addMatrixs(unsigned int sessionId, unsigned int commitId, MatrixList *matrixList,
                   struct rp__addMatrixsResponse &r);
struct rp__getMatrixsResponse {
  struct FailConfigItemList *failList;
  MatrixList *matrixList;
};
// Needs the matrix ids up front, whereas rp__getMatrixList takes only a session and so can be
// called first.
int rp__getMatrixs(unsigned int sessionId, struct BITS64_IDList *matrixIdList,
                   struct rp__getMatrixsResponse &r);
struct rp__setMatrixListResponse { };
int rp__setMatrixList(unsigned int sessionId, unsigned int commitId,
                      SysConfigBasicSimpleItemList *matrixList, struct rp__setMatrixListResponse &r);
struct rp__getMatrixListResponse {
  SysConfigReadBasicSimpleItemList *matrixList;
};
int rp__getMatrixList(unsigned int sessionId, struct rp__getMatrixListResponse &r);
