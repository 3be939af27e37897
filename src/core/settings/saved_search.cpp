/*
 * Converts saved searches to and from RON text and turns one into a live search. write_ron emits a
 * record with the id, name, query source, colour, icon and default flag. read_saved_search reads
 * those fields back through a record reader and fails on a bad UUID or a query that does not
 * compile. read_color accepts the nested colour form that write_ron(Color32) produces. edit_mode
 * is not written and always reads back false.
 */
#include "core/settings/saved_search.hpp"

#include <fmt/format.h>

namespace trelvan {

SearchPtr search_from_saved_search(const SavedSearch& saved) {
    return std::make_shared<Search>(Uuid::new_v4(), saved.name, saved.query, saved.icon, saved.color);
}

void write_ron(std::string& out, Color32 color) {
    // Double parentheses: an unnamed outer wrapper whose single item is the channel tuple, the
    // shape read_color requires; opaque red gives ((255,0,0,255)).
    out += fmt::format("(({},{},{},{}))", color.r, color.g, color.b, color.a);
}

void write_ron(std::string& out, const SavedSearch& search) {
    out += "(id:";
    ron::write_str(out, search.id.to_string());
    out += ",name:";
    ron::write_str(out, search.name);
    out += ",query:";
    ron::write_str(out, search.query.source());
    out += ",color:";
    write_ron(out, search.color);
    out += ",icon:";
    ron::write_char(out, search.icon);
    out += search.is_default ? ",default:true)" : ",default:false)";
}

Result<Color32> read_color(const ron::Value& v) {
    using Kind = ron::Value::Kind;
    // The wrapper may be unnamed or Color32(...), but never use named fields and must hold exactly
    // one item.
    if (v.kind != Kind::Compound || !v.has_body || v.named || v.items.size() != 1 ||
        (!v.text.empty() && v.text != "Color32"))
        return ron::error_at(v.pos, "expected a colour as ((r,g,b,a))");
    const ron::Value& channels = v.items.front();
    // The channels may be an unnamed tuple (r,g,b,a) or a list [r,g,b,a]; either way there must be
    // exactly four.
    const bool tuple = channels.kind == Kind::Compound && channels.has_body && !channels.named && channels.text.empty();
    if ((!tuple && channels.kind != Kind::List) || channels.items.size() != 4)
        return ron::error_at(channels.pos, "expected four colour channels (r,g,b,a)");
    uint8_t rgba[4];
    for (size_t i = 0; i < 4; ++i) {
        // Each channel is range-checked before narrowing, so 256 fails instead of wrapping to 0.
        RON_LET(channel, ron::as_int(channels.items[i], 0, 255));
        rgba[i] = static_cast<uint8_t>(channel);
    }
    return Color32{rgba[0], rgba[1], rgba[2], rgba[3]};
}

Result<SavedSearch> read_saved_search(const ron::Value& v) {
    RON_LET(rec, ron::RecordReader::open(v, "SavedSearch", {"SavedSearch"}));
    RON_LET(id, rec.require("id"));
    RON_LET(id_text, ron::as_string(*id));
    const auto uuid = Uuid::parse(id_text);
    // The error points at the id value's position in the text.
    if (!uuid) return ron::error_at(id->pos, fmt::format("`{}` is not a UUID", id_text));
    RON_LET(name, rec.require("name"));
    RON_LET(name_text, ron::as_string(*name));
    RON_LET(query, rec.require("query"));
    RON_LET(query_text, ron::as_string(*query));
    // Compiled while loading, so a loaded search always holds a working regex.
    auto regex = Regex::compile(query_text);
    if (!regex) return ron::error_at(query->pos, regex.message());
    RON_LET(color, rec.require("color"));
    RON_LET(color_value, read_color(*color));
    RON_LET(icon, rec.require("icon"));
    RON_LET(icon_value, ron::as_char(*icon));
    RON_LET(is_default, rec.require("default"));
    RON_LET(is_default_value, ron::as_bool(*is_default));
    return SavedSearch{.id = *uuid,
                       .name = std::move(name_text),
                       .query = std::move(*regex),
                       .color = color_value,
                       .icon = icon_value,
                       .is_default = is_default_value,
                       .edit_mode = false};
}

}  // namespace trelvan
