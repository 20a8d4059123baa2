#!/usr/bin/perl
# Doxygen input filter: the installed headers document themselves in plain
# // comments, which Doxygen does not read. This turns them into the forms it
# does, line for line, so that a warning keeps its line number:
# - the first comment block of a file describes the file (@file);
# - a block of // lines directly above a declaration documents it (///),
#   looking past #if, #pragma and #endif lines, but not #define;
# - a trailing // comment documents its member (///<), and so do the //
#   lines below it that continue it, indented to the same column;
# - an indented example after an empty comment line is a @code block.
# Comments already in Doxygen's forms (/// and //!) are left as they are.
# In the text converted, Doxygen's command characters are escaped.
use strict;
use warnings;

my @lines = <>;
my $n = @lines;

# Outside "quoted" text, which Doxygen takes as it is.
sub escape {
  my ($text) = @_;
  my @parts = split /("[^"]*")/, $text;
  for my $part (@parts) {
    $part =~ s/([\\@<>&\$#%])/\\$1/g unless $part =~ /^"/;
  }
  return join "", @parts;
}

# Whether line $i is a plain // comment (not ///, //!): its indent and text.
sub plain_comment {
  my ($i) = @_;
  return $lines[$i] =~ m|^(\s*)//(?![/!])(.*)$| ? ($1, $2) : ();
}

# Whether the first line below the comment block ending at $i declares
# something.
sub block_documents {
  my ($i) = @_;
  for (my $j = $i + 1; $j < $n; ++$j) {
    my $line = $lines[$j];
    next if $line =~ /^\s*#\s*(if|ifdef|ifndef|pragma|endif|else|elif)\b/;
    return 0 if $line =~ /^\s*$/ || $line =~ m|^\s*//|;
    return 1;
  }
  return 0;
}

my @out = @lines;

# A comment block ($first to $last) above a run of declarations with no
# blank line between them, overloads for one, documents each of them: they
# become a member group, whose first member's text Doxygen gives the others.
# The group's marks go on the blank lines around it when there are some.
sub group_run {
  my ($first, $last) = @_;
  my $count = 0;
  my $j = $last + 1;
  while ($j < $n) {
    my $line = $lines[$j];
    last if $line =~ m@^\s*($|//|\}|public:|private:|protected:|#)@;
    (my $code = $line) =~ s|\s*//.*$||;
    return if $code =~ /[{}]\s*$/;    # a body: not a plain declaration
    ++$count if $code =~ /;\s*$/;
    ++$j;
  }
  return if $count < 2;
  if ($first > 0 && $out[$first - 1] eq "///\@}\n") {   # one group ends
    $out[$first - 1] .= "///\@{\n";                     # where one begins
  } elsif ($first > 0 && $lines[$first - 1] =~ /^\s*$/) {
    $out[$first - 1] = "///\@{\n";
  } else {
    $out[$first] = "///\@{\n" . $out[$first];
  }
  if ($j < $n && $lines[$j] =~ /^\s*$/) {
    $out[$j] = "///\@}\n";
  } else {
    $out[$j - 1] .= "///\@}\n";
  }
}
my $seen_code = 0;    # a line other than a comment or a blank has been met
my $i = 0;
while ($i < $n) {
  my ($indent, $text) = plain_comment($i);
  if (!defined $indent) {
    $seen_code = 1 if $lines[$i] !~ m|^\s*(//.*)?$|;
    # A trailing comment, and the comment lines that continue it.
    if ($lines[$i] =~ m@^(\s*([^/\s#\}][^/]*?[;,{]|\}\s*\w+;)\s*)//(?![/!<])(.*)$@ &&
        $lines[$i] !~ /^\s*(class|struct)\s+\w+\s*;/) {
      my ($code, $note) = ($1, $3);
      $out[$i] = $code . "///<" . escape($note) . "\n";
      my $column = length($code);
      while ($i + 1 < $n && $lines[$i + 1] =~ m|^(\s*)//(?![/!])(.*)$| &&
             length($1) == $column) {
        ++$i;
        $out[$i] = $1 . "///<" . escape($2) . "\n";
      }
    }
    ++$i;
    next;
  }
  # A block of plain comment lines, $i to $end.
  my $end = $i;
  ++$end while $end + 1 < $n && $lines[$end + 1] =~ m|^\s*//(?![/!])|;
  my $is_file = !$seen_code;
  $seen_code = 1;
  if ($is_file || block_documents($end)) {
    my $in_code = 0;
    for (my $k = $i; $k <= $end; ++$k) {
      my ($in, $t) = plain_comment($k);
      if ($t =~ /NOLINT/) {
        $out[$k] = "\n";
        next;
      }
      my $empty = $t !~ /\S/;
      my $previous_empty = $k > $i && (plain_comment($k - 1))[1] !~ /\S/;
      if ($in_code && !$empty && $t !~ /^   /) {
        # Prose again: the example ended at the empty line above, if any.
        if ($previous_empty) {
          $out[$k - 1] =~ s|^(\s*)///.*$|$1/// \@endcode|;
        } else {
          $out[$k - 1] =~ s|\n$| \@endcode\n|;
        }
        $in_code = 0;
      }
      if (!$in_code && $t =~ /^   \S/ && $previous_empty) {
        $out[$k - 1] =~ s|^(\s*)///.*$|$1/// \@code|;
        $in_code = 1;
      }
      if ($k == $i && $is_file && $t =~ /^ (\S+) - (.*)$/) {
        $out[$k] = "$in/// \@file $1 \@brief " . escape($2) . "\n";
      } elsif ($k == $i && $is_file) {
        $out[$k] = "/** \@file */ ///" . escape($t) . "\n";
      } else {
        $out[$k] = "$in///" . ($in_code ? $t : escape($t)) . "\n";
      }
    }
    if ($in_code) {
      $out[$end] =~ s|\n$| \@endcode\n|;
    }
    group_run($i, $end) unless $is_file;
  }
  $i = $end + 1;
}
print @out;
