// The support module: the text store and its collapsible blocks, the navigator, the highlighter
// base, the notification vocabulary, the formatting thread and what they share.
#pragma once

#include "support/CharSet.h"
#include "support/CollapseHandler.h"
#include "support/DynArray.h"
#include "support/DynInfoStore.h"
#include "support/EditBase.h"
#include "support/FormatThread.h"
#include "support/Highlighter.h"
#include "support/Navigator.h"
#include "support/NotifyEvents.h"
#include "support/ParRecords.h"
#include "support/ParagraphsList.h"
#include "support/SupportErrors.h"
