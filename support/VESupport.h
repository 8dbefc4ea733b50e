// The support module: paragraph records, the paragraph list, the navigator and what they share.
#pragma once

#include "support/CharSet.h"
#include "support/DynArray.h"
#include "support/DynInfoStore.h"
#include "support/EditBase.h"
#include "support/Navigator.h"
#include "support/ParRecords.h"
#include "support/ParagraphsList.h"
#include "support/SupportErrors.h"
#include "support/TextOutput.h"
