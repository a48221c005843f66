/*
 * Holds the two dictation texts as string literals seen through std::string_view, so reading them
 * allocates nothing and the views stay valid for the whole run of the program. Adjacent literals
 * are joined with nothing between them, so a piece followed by another has to end in its own
 * space; dropping the one after "left rotation fifty " would give "fiftyfive". The extern
 * declarations in the included header give these const objects external linkage; without the
 * include they would be local to this file and other users would not link.
 */
#include "core/compose/samples.h"

namespace quillon {

// Each sentence is written to land where a clinician would expect it: lead-ins ("On exam",
// "Treatment today", "Assessment", "Plan") carry the later sentences, and the values-only
// sentences (vitals, range of motion, grip, NDI) become the exam's list of values. Editing a
// sentence here changes what the composer's own examples produce.
const std::string_view kSampleDictationFirst =
    "Okay, this is Corwin Ashcombe, follow up for neck pain. "
    "Um, he says the neck is about the same as last week, the stiffness is worse in the "
    "morning and when he's driving, especially turning to check his blind spot. "
    "Pain is six out of ten today, worst is eight out of ten. "
    "He's sleeping better with a new pillow. "
    "No numbness or tingling in the arms. "
    "Blood pressure one thirty two over eighty four, heart rate seventy six. "
    "On exam, cervical flexion thirty five degrees, extension forty, left rotation fifty "
    "five, right rotation sixty five. "
    "Tenderness and hypertonicity in the right upper trapezius and levator. "
    "Spurling's negative bilaterally. "
    "Grip strength right four plus over five, left five over five. "
    "NDI today is thirty two percent. "
    "Treatment today, diversified adjustment to C5, C6 and T4, e-stim to the cervical "
    "paraspinals for twelve minutes, and ther ex for ten minutes, chin tucks and scapular "
    "retraction. "
    "He tolerated it fine. "
    "Assessment, cervical sprain strain with right upper trap myofascial involvement, "
    "improving slowly. "
    "Plan, continue two times a week for four weeks, home exercise program chin tucks two "
    "sets of ten twice a day, re-evaluate in four weeks.";

// The values follow on from the first text and have to stay better than it for the pair to read as
// progress: pain six to four, flexion thirty five to forty five degrees, NDI thirty two to twenty
// four percent, plan four weeks to three. After changing a number in one text, check its partner
// in the other.
const std::string_view kSampleDictationFollowUp =
    "Corwin Ashcombe, follow up for neck pain. "
    "He says the neck is noticeably better this week, the morning stiffness only lasts about "
    "ten minutes now. "
    "Pain is four out of ten today, worst is six out of ten. "
    "Driving is a lot easier, he can turn his head to check his blind spot again. "
    "No numbness or tingling in the arms. "
    "Blood pressure one twenty six over eighty, heart rate seventy two. "
    "On exam, cervical flexion forty five degrees, extension fifty, left rotation sixty "
    "five, right rotation seventy. "
    "Mild hypertonicity in the right upper trapezius. "
    "Grip strength right five over five, left five over five. "
    "NDI today is twenty four percent. "
    "Treatment today, diversified adjustment to C5 and C6, e-stim to the cervical "
    "paraspinals for twelve minutes, and ther ex for ten minutes, chin tucks and band rows. "
    "He tolerated it fine. "
    "Assessment, cervical sprain strain, improving. "
    "Plan, continue two times a week for three weeks, add band rows to the home exercise "
    "program two sets of twelve once a day, re-evaluate in three weeks.";

}  // namespace quillon
