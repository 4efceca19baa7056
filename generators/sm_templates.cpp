/*
 * Holds three raw-text templates whose #name# markers are replaced to generate a state-machine
 * class: a header, its source, and one constructor snippet per state. The header gives each state
 * four callbacks that default to empty lambdas, so the source can call any of them without a
 * check. The source's constructor takes the filled state snippets and starts at state #init_num#.
 * tick() runs the current state's check first, because check may switch states before the new
 * state's tick runs. set_state() ignores any index outside the chart and otherwise runs the old
 * state's final, then the new state's init.
 */
#include "generators/sm_templates.h"

// The texts are kept as raw literals so that they read exactly as the
// generated files do; every byte (blanks and line ends included) matters.

namespace vesk {

const std::string sm_header_template = R"tmpl(
#ifndef SM_#NODE_NAME#_H_
#define SM_#NODE_NAME#_H_ SM_#NODE_NAME#_H_

#include <string>
#include <functional>
#include <cstdint>
#include <cmath>
#include <vesk/time.h>

#includes#

class #class_name# {
public:
  struct state{
    #sname_t# name;
    std::function<void()> init  = []{};
    std::function<void()> tick  = []{};
    std::function<void()> final = []{};
    std::function<void()> check = []{};
  };

  // state variables
  #state_vars#

  struct {
    state states[#n_states#];

    state* current_state;
    #sname_t# out_state;
    vesk::time t_enter;
    vesk::time last_tick;
  } _internal_variables;

  #class_name#();
  void init();
  void tick();
  void final();

private:
  bool after(vesk::time t);
  void set_state(int num);
};

#endif // SM_#NODE_NAME#_H_
)tmpl";

// In after(), when it is called from check, last_tick still holds the previous tick, so interval
// is one tick period; adding half of it makes the timeout fire on the nearest tick. Example: ticks
// at 5, 15, …, 95 ms, t_enter 0 and t 100 ms: at 95, 95+5 >= 100, so it fires at 95, not 105.
const std::string sm_source_template = R"tmpl(
#include "#class_name#.h"
#include <cstdio>

#namespaces#

#class_name#::#class_name#(){
#construct#
  _internal_variables.current_state = &_internal_variables.states[#init_num#];
  _internal_variables.out_state = _internal_variables.current_state->name;
}

void #class_name#::init(){
  _internal_variables.t_enter = vesk::time::now();
  _internal_variables.last_tick = vesk::time::now();
  _internal_variables.current_state->init();
}

void #class_name#::tick(){
  _internal_variables.current_state->check(); // could change current_state
  _internal_variables.last_tick = vesk::time::now();
  _internal_variables.current_state->tick();
}

void #class_name#::final(){
  _internal_variables.current_state->final();
}

bool #class_name#::after(vesk::time t){
  auto now = vesk::time::now();
  auto interval = now - _internal_variables.last_tick;
  if( (now + (interval/2) ) >= (_internal_variables.t_enter + t) ){
    return true;
  }
  return false;
}

void #class_name#::set_state(int num){
  static const bool is_state[#n_states#] = {#chart_slots#};
  if( num < 0 || num >= #n_states# || !is_state[num] ){
    std::fprintf(stderr, "Statemachine '#node_name#': set_state(%d) names no state of the chart; it stays in state \"%s\"\n",
                 num, _internal_variables.out_state.c_str());
    return;
  }
  _internal_variables.current_state->final();
  _internal_variables.current_state = &_internal_variables.states[num];
  _internal_variables.out_state = _internal_variables.current_state->name;
  _internal_variables.t_enter = vesk::time::now();
  _internal_variables.current_state->init();
}

)tmpl";

// Each lambda captures this, so the inserted state code can use the class's members and call
// set_state.
const std::string sm_state_template = R"tmpl(
  _internal_variables.states[#num#].name = "#name#";
  _internal_variables.states[#num#].init = [this]{
    #init#
  };
  _internal_variables.states[#num#].tick = [this]{
    #tick#
  };
  _internal_variables.states[#num#].final = [this]{
    #final#
  };
  _internal_variables.states[#num#].check = [this]{
    #check#
  };
  )tmpl";

}  // namespace vesk
