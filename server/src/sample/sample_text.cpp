/*
 * Word tables and functions that turn draws from a SampleRandom into people's names, company
 * names, titles and the free text of tickets, NPS comments and activities. Every function draws
 * from the caller's stream in a fixed order for given inputs, so the same stream state gives the
 * same text. Patterns may hold {f} or {F}, which fill replaces with a feature picked from
 * kFeatures, raising its first letter for {F}. The text builders write into caller-owned strings
 * that they clear first, so one buffer can serve many rows.
 */
#include "sample/sample_text.hpp"

#include <array>

namespace vantlock::api::sample {

namespace {

// Picked uniformly by first_name. email_local_part later keeps only the ASCII letters of the
// chosen name.
constexpr std::string_view kFirstNames[] = {
    "James",     "Mary",     "Robert",    "Patricia", "John",     "Jennifer",  "Michael", "Linda",     "David",
    "Elizabeth", "William",  "Barbara",   "Richard",  "Susan",    "Joseph",    "Jessica", "Thomas",    "Sarah",
    "Charles",   "Karen",    "Daniel",    "Nancy",    "Matthew",  "Betty",     "Anthony", "Sandra",    "Mark",
    "Margaret",  "Donald",   "Ashley",    "Steven",   "Kimberly", "Andrew",    "Emily",   "Paul",      "Donna",
    "Joshua",    "Michelle", "Kenneth",   "Carol",    "Kevin",    "Amanda",    "Brian",   "Melissa",   "George",
    "Deborah",   "Timothy",  "Stephanie", "Ronald",   "Rebecca",  "Jason",     "Sharon",  "Edward",    "Laura",
    "Jeffrey",   "Cynthia",  "Ryan",      "Dorothy",  "Jacob",    "Amy",       "Gary",    "Kathleen",  "Nicholas",
    "Angela",    "Eric",     "Shirley",   "Jonathan", "Emma",     "Stephen",   "Brenda",  "Justin",    "Nicole",
    "Scott",     "Anna",     "Brandon",   "Samantha", "Benjamin", "Katherine", "Samuel",  "Christine", "Gregory",
    "Rachel",    "Patrick",  "Carolyn",   "Frank",    "Janet",    "Raymond",   "Maria",   "Jack",      "Olivia",
    "Dennis",    "Heather",  "Priya",     "Arjun",    "Wei",      "Mei",       "Hiroshi", "Yuki",      "Carlos",
    "Sofia",     "Mateo",    "Lucia",     "Ahmed",    "Fatima",   "Lars",      "Ingrid",  "Pierre",    "Camille",
    "Hans",      "Greta",    "Kwame",     "Amara",    "Diego",    "Valentina", "Omar",    "Leila",     "Raj",
    "Ananya",    "Chen",     "Lin",       "Kenji",    "Aiko",     "Luca",      "Giulia",  "Noah",      "Mia",
};

// Used both for people and, in company_name, for partner-style and single-name companies. An
// apostrophe in an entry is dropped from emails and slugs.
constexpr std::string_view kLastNames[] = {
    "Smith",    "Johnson",   "Williams", "Brown",     "Jones",     "Garcia",   "Miller",    "Davis",      "Rodriguez",
    "Martinez", "Hernandez", "Lopez",    "Gonzalez",  "Wilson",    "Anderson", "Thomas",    "Taylor",     "Moore",
    "Jackson",  "Martin",    "Lee",      "Perez",     "Thompson",  "White",    "Harris",    "Sanchez",    "Clark",
    "Ramirez",  "Lewis",     "Robinson", "Walker",    "Young",     "Allen",    "King",      "Wright",     "Scott",
    "Torres",   "Nguyen",    "Hill",     "Flores",    "Green",     "Adams",    "Nelson",    "Baker",      "Hall",
    "Rivera",   "Campbell",  "Mitchell", "Carter",    "Roberts",   "Gomez",    "Phillips",  "Evans",      "Turner",
    "Diaz",     "Parker",    "Cruz",     "Edwards",   "Collins",   "Reyes",    "Stewart",   "Morris",     "Morales",
    "Murphy",   "Cook",      "Rogers",   "Gutierrez", "Ortiz",     "Morgan",   "Cooper",    "Peterson",   "Bailey",
    "Reed",     "Kelly",     "Howard",   "Ramos",     "Kim",       "Cox",      "Ward",      "Richardson", "Watson",
    "Brooks",   "Chavez",    "Wood",     "Bennett",   "Gray",      "Mendoza",  "Ruiz",      "Hughes",     "Price",
    "Alvarez",  "Castillo",  "Sanders",  "Patel",     "Myers",     "Long",     "Ross",      "Foster",     "Jimenez",
    "Schmidt",  "Muller",    "Dubois",   "Rossi",     "Tanaka",    "Sato",     "Wang",      "Zhang",      "Singh",
    "Kumar",    "Okafor",    "Mensah",   "Larsen",    "Johansson", "Novak",    "Kowalski",  "Silva",      "Santos",
    "O'Brien",  "Fischer",   "Weber",    "Yamamoto",  "Hart",      "Fleming",  "Lindqvist", "Moreau",     "Costa",
};

// Indexed by region number. The shares beside it add up to 1.0 (0.5 + 0.32 + 0.18).
constexpr std::string_view kRegions[kRegionCount] = {"Americas", "EMEA", "APAC"};
constexpr double kRegionShares[kRegionCount] = {0.5, 0.32, 0.18};

struct Industry {
    std::string_view name;
    int weight; // per cent of accounts
    // One of these six words ends every company name in the industry.
    std::array<std::string_view, 6> words;
};

constexpr Industry kIndustries[kIndustryCount] = {
    {"Software", 18, {"Software", "Systems", "Technologies", "Labs", "Analytics", "Cloud"}},
    {"Financial Services", 10, {"Capital", "Financial", "Insurance", "Bank", "Advisors", "Credit Union"}},
    {"Healthcare", 10, {"Health", "Medical", "Clinics", "Care", "Diagnostics", "Pharma"}},
    {"Retail", 9, {"Retail", "Outfitters", "Market", "Stores", "Goods", "Supply"}},
    {"Manufacturing", 9, {"Manufacturing", "Industries", "Components", "Fabrication", "Machinery", "Plastics"}},
    {"Education", 6, {"Academy", "Learning", "Education", "Institute", "Schools", "Tutoring"}},
    {"Logistics", 7, {"Logistics", "Freight", "Shipping", "Transport", "Couriers", "Distribution"}},
    {"Media", 5, {"Media", "Studios", "Publishing", "Broadcasting", "Creative", "Productions"}},
    {"Professional Services", 8, {"Consulting", "Partners", "Advisory", "Associates", "Legal", "Staffing"}},
    {"Telecommunications", 4, {"Telecom", "Networks", "Wireless", "Communications", "Fiber", "Connect"}},
    {"Energy", 4, {"Energy", "Power", "Solar", "Utilities", "Renewables", "Fuels"}},
    {"Hospitality", 4, {"Hotels", "Hospitality", "Resorts", "Travel", "Restaurants", "Catering"}},
    {"Real Estate", 3, {"Properties", "Realty", "Homes", "Estates", "Development", "Property Management"}},
    {"Nonprofit", 3, {"Foundation", "Alliance", "Trust", "Society", "Coalition", "Fund"}},
};

// Joined to a kStemEnds entry with no space between them, forming a one-word company name.
constexpr std::string_view kStemStarts[] = {
    "North", "South",   "East",   "West",   "Blue",   "Red",     "Green",  "Silver", "Gold",   "Iron",
    "Stone", "River",   "Lake",   "Oak",    "Pine",   "Maple",   "Cedar",  "Bright", "Clear",  "Swift",
    "High",  "Summit",  "Harbor", "Bay",    "Sun",    "Star",    "Moon",   "Cloud",  "Rock",   "Sky",
    "Frost", "Wind",    "Fair",   "Elm",    "Ash",    "Birch",   "Hazel",  "Fox",    "Wolf",   "Hawk",
    "Eagle", "Crystal", "Amber",  "Copper", "Marble", "Granite", "Meadow", "Glen",   "Spring", "Coral",
    "Dawn",  "Ever",    "True",   "Kings",  "Queens", "Castle",  "Lion",   "Sea",    "Snow",   "Thunder",
};

constexpr std::string_view kStemEnds[] = {
    "field",  "wood",  "stone", "brook", "ridge", "view",  "point", "gate",  "way",   "line",
    "bridge", "crest", "vale",  "haven", "water", "wave",  "path",  "mark",  "land",  "port",
    "side",   "hill",  "works", "forge", "light", "ford",  "well",  "shore", "peak",  "dale",
    "moor",   "bank",  "wick",  "ton",   "stead", "worth", "mont",  "cliff", "grove", "bury",
};

// Paired with a kNouns entry, separated by a space.
constexpr std::string_view kAdjectives[] = {
    "Blue",      "Silver",   "Golden",   "Quiet",     "Bright",   "Northern", "Pacific",  "Atlantic",
    "Evergreen", "Granite",  "Crimson",  "Copper",    "Rapid",    "Prairie",  "Coastal",  "Alpine",
    "Sterling",  "Liberty",  "Heritage", "Pioneer",   "Keystone", "Cardinal", "Union",    "Metro",
    "Twin",      "Grand",    "First",    "Central",   "Open",     "Polar",    "Southern", "Western",
    "Eastern",   "Highland", "Lakeside", "Riverside", "Harbor",   "Summit",   "Emerald",  "Sapphire",
};

constexpr std::string_view kNouns[] = {
    "Harbor", "River",   "Canyon", "Ridge",   "Valley", "Mesa",   "Falls",   "Meadow",  "Lantern", "Anchor",
    "Beacon", "Compass", "Arrow",  "Bridge",  "Crown",  "Falcon", "Fox",     "Heron",   "Oak",     "Pine",
    "Cedar",  "Maple",   "Birch",  "Willow",  "Stone",  "Peak",   "Trail",   "Harvest", "Orchard", "Summit",
    "Island", "Forest",  "Coast",  "Prairie", "Signal", "Spruce", "Kestrel", "Otter",   "Bison",   "Cypress",
};

// Four empty entries out of nine leave 4/9 of non-profit-exempt names without a suffix. The others
// start with a space so they can be appended directly.
constexpr std::string_view kLegalForms[] = {"", "", "", "", " Inc", " LLC", " Ltd", " Group", " Co"};

// Repeated entries weight the draw: five of the nine are the plain title.
constexpr std::string_view kCsmTitles[] = {
    "Customer Success Manager",        "Customer Success Manager", "Customer Success Manager",
    "Customer Success Manager",        "Customer Success Manager", "Senior Customer Success Manager",
    "Senior Customer Success Manager", "Customer Success Lead",    "Enterprise Customer Success Manager",
};

// This table and the four below feed contact_title, one per ContactRole.
constexpr std::string_view kChampionTitles[] = {"Operations Manager",         "Head of Customer Operations",
                                                "Revenue Operations Manager", "Program Manager",
                                                "Sales Operations Lead",      "IT Manager"};
constexpr std::string_view kDecisionTitles[] = {"VP of Operations", "Director of Sales", "Chief Operating Officer",
                                                "VP of Customer Experience", "Head of IT"};
constexpr std::string_view kSponsorTitles[] = {"Chief Executive Officer", "Chief Revenue Officer",
                                               "Chief Technology Officer", "Chief Financial Officer"};
constexpr std::string_view kBillingTitles[] = {"Finance Manager", "Accounts Payable Specialist", "Controller",
                                               "Procurement Manager"};
constexpr std::string_view kEndUserTitles[] = {
    "Sales Representative", "Account Executive", "Support Specialist", "Analyst", "Team Lead", "Marketing Coordinator"};

// Substituted for {f} and {F}. The two entries that already start with a capital stay unchanged
// under {F}, since fill only raises a–z.
constexpr std::string_view kFeatures[] = {
    "dashboard",         "report builder", "CSV export",        "mobile app",      "user admin page",    "search",
    "notifications",     "data import",    "scheduled reports", "billing page",    "permissions screen", "API",
    "activity timeline", "forecast view",  "workflow editor",   "email templates",
};

// Ticket subjects by category; "{f}" is a feature, "{F}" the same capitalised.
constexpr std::string_view kBugSubjects[] = {"{F} shows an error after the last update", "Wrong totals in the {f}",
                                             "{F} does not load for some users", "Duplicate records created by the {f}",
                                             "{F} freezes when filtering by date"};
// Each subject table matches one TicketCategory in ticket_text.
constexpr std::string_view kHowToSubjects[] = {
    "How do I set up the {f}?", "Question about {f} permissions", "Can we change the default {f} settings?",
    "Training material for the {f}", "Best way to share the {f} with our managers"};
constexpr std::string_view kBillingSubjects[] = {"Invoice does not match our seat count",
                                                 "Question about our latest invoice", "Update the billing contact",
                                                 "Charged twice this month", "Copies of last year's invoices"};
constexpr std::string_view kFeatureSubjects[] = {
    "Request: bulk edit in the {f}", "Could the {f} support custom fields?",
    "Feature idea: scheduled exports from the {f}", "Request: more filters in the {f}"};
constexpr std::string_view kOutageSubjects[] = {"{F} unavailable since this morning",
                                                "Cannot sign in: the login page times out",
                                                "Service down for our whole team", "{F} returns server errors"};
constexpr std::string_view kIntegrationSubjects[] = {
    "CRM sync stopped updating", "Webhook deliveries to our endpoint fail", "API rate limit hit by our nightly job",
    "Calendar integration missing events", "SSO setup with our identity provider"};

// Details are picked apart from the subject, so a ticket's subject and description can name
// different problems of the same category.
constexpr std::string_view kBugDetails[] = {"Since Tuesday the {f} shows an error whenever we open it.",
                                            "The totals in the {f} do not match the numbers in our own system.",
                                            "Some of our users see a blank page in the {f} after they sign in.",
                                            "Saving a change in the {f} creates a duplicate record."};
constexpr std::string_view kHowToDetails[] = {
    "We would like to set up the {f} for a new team and could not find the steps in the guide.",
    "Who on our side can change the {f} settings, and where?",
    "Could you point us to the training material for the {f}?",
    "We want our managers to see the {f} without editing rights."};
constexpr std::string_view kBillingDetails[] = {"Our invoice lists more seats than we have users.",
                                                "We were charged twice for the same month.",
                                                "Please update the billing contact and send the invoice again.",
                                                "We need copies of last year's invoices for our audit."};
constexpr std::string_view kFeatureDetails[] = {
    "It would save us hours each week if the {f} supported bulk edits.",
    "We would like custom fields in the {f}, like the ones in our old tool.",
    "Could the {f} send a scheduled export every Monday morning?", "Our managers ask for more filters in the {f}."};
constexpr std::string_view kOutageDetails[] = {
    "The {f} has been unavailable since this morning for everyone in our office.",
    "Sign-in times out for our whole team.", "Every request to the {f} fails with a server error.",
    "Nobody in our company can reach the {f} right now."};
constexpr std::string_view kIntegrationDetails[] = {
    "The CRM sync stopped updating contacts two days ago.", "Webhook deliveries to our endpoint fail with a timeout.",
    "Our nightly job hits the API rate limit and stops halfway.",
    "The calendar integration is missing the meetings of the last week."};

// Each description opens with a sentence of the ticket's tone; tones other than Warm and Neutral
// use the frustrated list.
constexpr std::string_view kWarmOpeners[] = {
    "Hi team, thanks for all the great help so far.", "Hello! We love how the rollout is going.",
    "Hi, a quick one from a happy customer.", "Good morning, and thank you for the excellent onboarding."};
constexpr std::string_view kNeutralOpeners[] = {"We need a hand with something.", "A question from our admin team.",
                                                "Reporting this for our team.", "Hello from the operations team."};
constexpr std::string_view kFrustratedOpeners[] = {
    "This is the third time we report this and we are frustrated.",
    "We are really disappointed with how long this is taking.", "Our team is stuck again and nobody has answered.",
    "Honestly this is getting worse every week.", "I am angry that this keeps happening."};

// The closers end the description after the detail, again chosen by tone.
constexpr std::string_view kWarmClosers[] = {"Thanks a lot, we appreciate the quick help!",
                                             "Thank you, your team is always so helpful.",
                                             "Thanks again for the great service."};
constexpr std::string_view kNeutralClosers[] = {"Please let us know what you need from us.", "Screenshots attached.",
                                                "Let me know if you need more details.",
                                                "You can reach me by phone during office hours."};
constexpr std::string_view kFrustratedClosers[] = {
    "Please escalate: this is a waste of our time and a terrible experience.", "This is unacceptable for what we pay.",
    "We are seriously considering cancellation.",
    "The whole team is frustrated and our managers are asking why we pay for a broken tool."};

// Used by nps_comment for scores 9–10; the next two tables serve 7–8 and 0–6.
constexpr std::string_view kPromoterComments[] = {"Great product and a really helpful support team.",
                                                  "We love the {f}, it saves us hours every week.",
                                                  "Easy to use and reliable. Highly recommend.",
                                                  "The onboarding was excellent and the team is fantastic.",
                                                  "Best tool we have bought this year.",
                                                  "Our CSM is amazing and the {f} keeps getting better."};
constexpr std::string_view kPassiveComments[] = {"Good product overall, the {f} could use more options.",
                                                 "Solid tool, pricing is a bit high.", "Works well for us most days.",
                                                 "Useful, and support is helpful when we ask.",
                                                 "Nice improvements lately, we would like more from the {f}."};
constexpr std::string_view kDetractorComments[] = {"Too many bugs and the {f} is slow.",
                                                   "Support is slow and the {f} keeps failing.",
                                                   "Disappointed with the recent outages.",
                                                   "The {f} is confusing and our team has stopped using it.",
                                                   "Expensive for what we get, and reporting is broken.",
                                                   "Frustrating experience since the last release."};

// A subject and body picked together as one entry, unlike ticket text, whose subject and detail
// are drawn apart.
struct ActivityWords {
    std::string_view subject;
    std::string_view body;
};

// Outbound email tables are picked when the CSM writes to the customer; each of the three tones
// has its own table.
constexpr ActivityWords kWarmOutbound[] = {
    {"Tips for getting more out of the {f}",
     "Great to see your team using the {f} more every week. Happy to set up a short session to share a few tips."},
    {"Quarterly business review agenda",
     "Thanks for a great quarter! Sharing the agenda: adoption, the new {f} and your goals for next year."},
    {"Expansion options for your team",
     "Your usage keeps growing, which is excellent. Glad to walk you through the options for more seats."}};
constexpr ActivityWords kNeutralOutbound[] = {
    {"Renewal planning for next year",
     "Your renewal is coming up. Could we find thirty minutes to review the contract and the seat count?"},
    {"Follow-up from our call", "Sharing the notes from our call and the next steps we agreed on for the {f}."},
    {"New release: what changes for your team",
     "The new release changes how the {f} works. Here is a short summary for your administrators."}};
constexpr ActivityWords kFrustratedOutbound[] = {
    {"Following up on your open tickets",
     "I am sorry about the problems your team has had with the {f}. Here is our plan and the date for each fix."},
    {"Checking in after the outage",
     "Sorry for the outage this week. I know it was painful for your team; here is what failed and what we changed."},
    {"Renewal: let us talk about your concerns",
     "I understand your concerns about the {f}. Could we meet before the renewal to go through them?"}};
// Inbound email tables are picked when the customer writes to the CSM.
constexpr ActivityWords kWarmInbound[] = {
    {"Thanks for the session", "Thanks, the session was really useful and the team loved it."},
    {"Re: Quarterly business review agenda", "Looks great, thank you. We are happy with how things are going."},
    {"More seats", "We are glad with the results so far and would like to add a new team next month."}};
constexpr ActivityWords kNeutralInbound[] = {
    {"Question about next steps",
     "Could you send the slides from our last meeting? We want to share them with the rest of the team."},
    {"Re: Renewal planning for next year", "Next Thursday at ten works for us. I will bring our finance lead."},
    {"Admin change", "Please note that I am taking over as the main administrator from next month."}};
constexpr ActivityWords kFrustratedInbound[] = {
    {"Re: Renewal planning for next year",
     "We are not happy with how the last months went. The {f} is still unreliable and our users are frustrated."},
    {"Escalation", "The {f} problems are hurting our business. This is unacceptable and we need an answer this week."},
    {"Our contract", "Given the constant issues and slow support, we are reviewing whether to cancel at renewal."}};

// Meeting tables are chosen by tone alone, as direction does not affect them.
constexpr ActivityWords kWarmMeetings[] = {
    {"Quarterly business review",
     "Reviewed adoption: usage is up and the team is pleased with the {f}. Agreed to expand to two more teams."},
    {"Roadmap preview", "Showed the roadmap; they loved the plans for the {f} and offered to beta test."},
    {"Executive sponsor check-in", "Great meeting with their sponsor, who sees real value and a successful rollout."}};
constexpr ActivityWords kNeutralMeetings[] = {
    {"Quarterly business review", "Walked through adoption numbers and open requests. Next review in three months."},
    {"Onboarding workshop", "Trained six new users on the {f}. Shared the recording and the guide."},
    {"Renewal discussion", "Went through the renewal terms and the seat count. Waiting for their procurement."}};
constexpr ActivityWords kFrustratedMeetings[] = {
    {"Escalation review",
     "Customer raised concerns about stability and slow support. Agreed an action plan; risk of churn at renewal."},
    {"Renewal discussion", "They are unhappy with the {f} and find it difficult to use. Churn risk is high."},
    {"Executive sponsor check-in", "Their sponsor is disappointed with the results and asked for a refund."}};
// Call tables are chosen by tone alone and have two entries each.
constexpr ActivityWords kWarmCalls[] = {
    {"Check-in call", "Quick call: all good, the team is happy and the {f} works well for them."},
    {"Call about the {f}", "They asked for tips on the {f}; a great conversation, they plan to roll it out widely."}};
constexpr ActivityWords kNeutralCalls[] = {
    {"Check-in call", "Talked through open questions about the {f}. Sending the guide by e-mail."},
    {"Renewal call", "Confirmed the renewal date and the contacts for the paperwork."}};
constexpr ActivityWords kFrustratedCalls[] = {
    {"Support follow-up call", "Customer is frustrated with the open tickets and the slow answers on the {f}."},
    {"Renewal call", "They are considering cancellation: too many bugs and poor adoption of the {f}."}};

// Appends `pattern` with "{f}" and "{F}" replaced by the feature.
void fill(std::string &out, std::string_view pattern, std::string_view feature) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The i + 2 < size test keeps the closing-brace check inside the pattern, so a brace near
        // the end is copied as it is.
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}') {
            const auto start = out.size();
            out += feature;
            if (pattern[i + 1] == 'F' && start < out.size() && out[start] >= 'a' && out[start] <= 'z') {
                out[start] = static_cast<char>(out[start] - 'a' + 'A');
            }
            // Skips the middle character and the closing brace; the loop's increment moves past
            // the last of them.
            i += 2;
            continue;
        }
        out += pattern[i];
    }
}

// Returns a reference into the constant tables, so activity_text can keep a pointer to the chosen
// entry.
template <std::size_t N> const ActivityWords &pick_words(SampleRandom &random, const ActivityWords (&items)[N]) {
    return items[random.below(N)];
}

} // namespace

std::string_view first_name(SampleRandom &random) {
    return random.pick(kFirstNames);
}

std::string_view last_name(SampleRandom &random) {
    return random.pick(kLastNames);
}

// Lower-cases the ASCII letters of both names, drops every other character and joins the two with
// a dot. E.g. "Mary" and "O'Brien" give "mary.obrien".
std::string email_local_part(std::string_view first, std::string_view last) {
    std::string out;
    out.reserve(first.size() + last.size() + 1);
    const auto letters = [&out](std::string_view word) {
        for (const char c : word) {
            if (c >= 'A' && c <= 'Z') {
                out += static_cast<char>(c - 'A' + 'a');
            } else if (c >= 'a' && c <= 'z') {
                out += c;
            }
        }
    };
    letters(first);
    out += '.';
    letters(last);
    return out;
}

// region must be below kRegionCount; it indexes the table directly.
std::string_view region_name(std::size_t region) {
    return kRegions[region];
}

double region_share(std::size_t region) {
    return kRegionShares[region];
}

std::string_view industry_name(std::size_t industry) {
    return kIndustries[industry].name;
}

// Rolls 0..99 and subtracts weights in table order until the roll goes negative. E.g. a roll of 30
// goes to 12, then 2, then −8, giving index 2. The fallback of 0 is not reached while the weights
// add to 100.
std::size_t draw_industry(SampleRandom &random) {
    auto roll = static_cast<int>(random.below(100));
    for (std::size_t i = 0; i < kIndustryCount; ++i) {
        roll -= kIndustries[i].weight;
        if (roll < 0) {
            return i;
        }
    }
    return 0;
}

CompanyName company_name(SampleRandom &random, std::size_t industry) {
    const auto &words = kIndustries[industry].words;
    CompanyName company;
    // A roll of 0..99 picks the shape: below 35 a compound of stems, below 60 an adjective and
    // noun, below 95 two partner surnames joined by &, otherwise a single surname.
    const auto roll = random.below(100);
    if (roll < 35) {
        company.name = std::string(random.pick(kStemStarts)) + std::string(random.pick(kStemEnds));
    } else if (roll < 60) {
        company.name = std::string(random.pick(kAdjectives)) + " " + std::string(random.pick(kNouns));
    } else if (roll < 95) {
        const auto first = random.pick(kLastNames);
        auto second = random.pick(kLastNames);
        // Redraws until the two surnames differ, so a name never pairs a surname with itself.
        while (second == first) {
            second = random.pick(kLastNames);
        }
        company.name = std::string(first) + " & " + std::string(second);
    } else {
        company.name = std::string(random.pick(kLastNames));
    }
    company.name += ' ';
    // Every shape then gets a space and one of the industry's six words.
    company.name += words[random.below(words.size())];
    // The slug is built before any legal form is added. Letters are lower-cased, each space
    // becomes one dash, and other characters such as & are dropped. E.g. "Smith & Jones Capital"
    // gives smith-jones-capital, with no doubled dash where the & was.
    for (const char c : company.name) {
        if (c >= 'A' && c <= 'Z') {
            company.slug += static_cast<char>(c - 'A' + 'a');
        } else if (c >= 'a' && c <= 'z') {
            company.slug += c;
        } else if (c == ' ' && !company.slug.empty() && company.slug.back() != '-') {
            company.slug += '-';
        }
    }
    // Only non-profits never get a legal form.
    if (kIndustries[industry].name != "Nonprofit") {
        company.name += random.pick(kLegalForms);
    }
    return company;
}

std::string_view csm_title(SampleRandom &random) {
    return random.pick(kCsmTitles);
}

std::string_view role_name(ContactRole role) {
    switch (role) {
    case ContactRole::Champion:
        return "Champion";
    case ContactRole::DecisionMaker:
        return "Decision Maker";
    case ContactRole::ExecutiveSponsor:
        return "Executive Sponsor";
    case ContactRole::Billing:
        return "Billing";
    case ContactRole::EndUser:
        return "End User";
    }
    // Reached only for a value outside the enum's listed roles.
    return "End User";
}

std::string_view contact_title(SampleRandom &random, ContactRole role) {
    switch (role) {
    case ContactRole::Champion:
        return random.pick(kChampionTitles);
    case ContactRole::DecisionMaker:
        return random.pick(kDecisionTitles);
    case ContactRole::ExecutiveSponsor:
        return random.pick(kSponsorTitles);
    case ContactRole::Billing:
        return random.pick(kBillingTitles);
    case ContactRole::EndUser:
        return random.pick(kEndUserTitles);
    }
    // As with role_name, an unlisted role falls back to the end-user titles.
    return random.pick(kEndUserTitles);
}

std::string_view category_name(TicketCategory category) {
    switch (category) {
    case TicketCategory::Bug:
        return "Bug";
    case TicketCategory::HowTo:
        return "How-to";
    case TicketCategory::Billing:
        return "Billing";
    case TicketCategory::FeatureRequest:
        return "Feature request";
    case TicketCategory::Outage:
        return "Outage";
    case TicketCategory::Integration:
        return "Integration";
    }
    return "Bug";
}

TicketCategory draw_category(SampleRandom &random, double strain) {
    // A strained account reports more bugs and outages and asks fewer how-to questions.
    const double roll = random.uniform();
    // The thresholds are cumulative. At strain 0 the shares are Bug 28%, Outage 5%, Integration
    // 11%, Billing 9%, Feature request 15% and How-to 32%. At strain 1 they become Bug 40%, Outage
    // 13%, Integration 11%, Billing 9%, Feature request 7% and How-to 20%.
    const double bug = 0.28 + 0.12 * strain;
    const double outage = bug + 0.05 + 0.08 * strain;
    const double integration = outage + 0.11;
    const double billing = integration + 0.09;
    const double feature = billing + 0.15 - 0.08 * strain;
    if (roll < bug) {
        return TicketCategory::Bug;
    }
    if (roll < outage) {
        return TicketCategory::Outage;
    }
    if (roll < integration) {
        return TicketCategory::Integration;
    }
    if (roll < billing) {
        return TicketCategory::Billing;
    }
    if (roll < feature) {
        return TicketCategory::FeatureRequest;
    }
    return TicketCategory::HowTo;
}

void ticket_text(SampleRandom &random, TicketCategory category, Tone tone, std::string &subject,
                 std::string &description) {
    // Draws in a fixed order: feature, subject pattern, detail, opener, closer. Reordering them
    // changes every later value of the stream. One feature fills both subject and description.
    const auto feature = random.pick(kFeatures);
    std::string_view subject_pattern;
    std::string_view detail;
    switch (category) {
    case TicketCategory::Bug:
        subject_pattern = random.pick(kBugSubjects);
        detail = random.pick(kBugDetails);
        break;
    case TicketCategory::HowTo:
        subject_pattern = random.pick(kHowToSubjects);
        detail = random.pick(kHowToDetails);
        break;
    case TicketCategory::Billing:
        subject_pattern = random.pick(kBillingSubjects);
        detail = random.pick(kBillingDetails);
        break;
    case TicketCategory::FeatureRequest:
        subject_pattern = random.pick(kFeatureSubjects);
        detail = random.pick(kFeatureDetails);
        break;
    case TicketCategory::Outage:
        subject_pattern = random.pick(kOutageSubjects);
        detail = random.pick(kOutageDetails);
        break;
    case TicketCategory::Integration:
        subject_pattern = random.pick(kIntegrationSubjects);
        detail = random.pick(kIntegrationDetails);
        break;
    }
    subject.clear();
    fill(subject, subject_pattern, feature);
    description.clear();
    // Tones other than Warm and Neutral take the frustrated words.
    const auto opener = tone == Tone::Warm      ? random.pick(kWarmOpeners)
                        : tone == Tone::Neutral ? random.pick(kNeutralOpeners)
                                                : random.pick(kFrustratedOpeners);
    const auto closer = tone == Tone::Warm      ? random.pick(kWarmClosers)
                        : tone == Tone::Neutral ? random.pick(kNeutralClosers)
                                                : random.pick(kFrustratedClosers);
    // The description reads opener, space, detail with the feature filled in, space, closer.
    description += opener;
    description += ' ';
    fill(description, detail, feature);
    description += ' ';
    description += closer;
}

void nps_comment(SampleRandom &random, int score, std::string &comment) {
    comment.clear();
    // The feature is drawn even when the chosen comment has no placeholder, so each call takes the
    // same number of draws. The score bands match the comment chances in the daily pass.
    const auto feature = random.pick(kFeatures);
    if (score >= 9) {
        fill(comment, random.pick(kPromoterComments), feature);
    } else if (score >= 7) {
        fill(comment, random.pick(kPassiveComments), feature);
    } else {
        fill(comment, random.pick(kDetractorComments), feature);
    }
}

std::string_view activity_type_name(ActivityType type) {
    switch (type) {
    case ActivityType::Email:
        return "Email";
    case ActivityType::Meeting:
        return "Meeting";
    case ActivityType::Call:
        return "Call";
    }
    return "Email";
}

void activity_text(SampleRandom &random, ActivityType type, bool inbound, Tone tone, std::string &subject,
                   std::string &body) {
    // The table is chosen by type, then by direction (for emails only), then by tone. Meetings and
    // calls ignore inbound.
    const ActivityWords *words = nullptr;
    if (type == ActivityType::Email) {
        if (inbound) {
            words = tone == Tone::Warm      ? &pick_words(random, kWarmInbound)
                    : tone == Tone::Neutral ? &pick_words(random, kNeutralInbound)
                                            : &pick_words(random, kFrustratedInbound);
        } else {
            words = tone == Tone::Warm      ? &pick_words(random, kWarmOutbound)
                    : tone == Tone::Neutral ? &pick_words(random, kNeutralOutbound)
                                            : &pick_words(random, kFrustratedOutbound);
        }
    } else if (type == ActivityType::Meeting) {
        words = tone == Tone::Warm      ? &pick_words(random, kWarmMeetings)
                : tone == Tone::Neutral ? &pick_words(random, kNeutralMeetings)
                                        : &pick_words(random, kFrustratedMeetings);
    } else {
        words = tone == Tone::Warm      ? &pick_words(random, kWarmCalls)
                : tone == Tone::Neutral ? &pick_words(random, kNeutralCalls)
                                        : &pick_words(random, kFrustratedCalls);
    }
    // Unlike ticket_text, the feature is drawn after the words, so the two builders consume their
    // streams in different orders.
    const auto feature = random.pick(kFeatures);
    subject.clear();
    fill(subject, words->subject, feature);
    body.clear();
    fill(body, words->body, feature);
}

} // namespace vantlock::api::sample
