#include "groups/group_tables.h"

// Placeholder until the group tables land: no groups, every lookup answers the fallback.
namespace groups {

GroupTables BuildGroupTables(const config::IniDocument&) { return {}; }
void ParseGroupList(TextView, int32_t, GroupKind, GroupTables&) {}
void SortGroupTable(TArrayOfGroupNames&) {}
int32_t FindGroup(TextView, const TArrayOfGroupNames&, int32_t fallback) { return fallback; }

}  // namespace groups
